/*
 * Plays the game's sounds, either on this device or by raising a room event for the other players.
 * Three operations go straight to PlayLocal; the other six pass through PlayShared, which chooses
 * by match type and by who is connected. Events arriving from the room come in through OnEvent,
 * which needs the listener registration that OnShow makes and OnHide or the destructor removes.
 */
#include "shell/AudioManager.h"

#include "platform/Engine.h"
#include "platform/RoomService.h"
#include "platform/SoundSource.h"
#include "shell/GameAutoloader.h"

namespace bv {

AudioManager::AudioManager() {
    RegisterOperation("PlayButtonPressedSfx", &AudioManager::PlayButtonPressedSfx);
    RegisterOperation("PlayLastInputSfx", &AudioManager::PlayLastInputSfx);
    RegisterOperation("PlayMusic", &AudioManager::PlayMusic);
    RegisterOperation("PlaySeedDroppedSfx", &AudioManager::PlaySeedDroppedSfx);
    RegisterOperation("PlaySeedPickedSfx", &AudioManager::PlaySeedPickedSfx);
    RegisterOperation("PlayWinLossSfx", &AudioManager::PlayWinLossSfx);
    RegisterOperation("PlaySelectSeedSfx", &AudioManager::PlaySelectSeedSfx);
    RegisterOperation("PlayChangePlayStateSfx", &AudioManager::PlayChangePlayStateSfx);
    RegisterOperation("PlaySeedCantMoveSfx", &AudioManager::PlaySeedCantMoveSfx);
}

// The room service was given this object's address, so it must be withdrawn before the object goes
// away.
AudioManager::~AudioManager() { Unregister(); }

void AudioManager::PlayLocal(const Ref<SoundSource>& source) {
    if (SoundSource* s = source.get()) s->Play();
}

// False without a service or a room. Inactive players do not count: if the only other player has
// dropped out, nobody is listening.
bool AudioManager::SomeoneElseListens(const RoomService* rooms) {
    const RoomState* room = rooms ? rooms->Room() : nullptr;
    if (!room) return false;
    for (const RoomPlayer& p : room->players)
        if (p.actorNumber != room->localActor && !p.inactive) return true;
    return false;
}

// Any match type other than the two named here plays nothing and sends nothing.
void AudioManager::PlayShared(const Ref<SoundSource>& source, std::uint8_t eventCode) {
    const std::string& type = GameAutoloader::GetInstance().gameType;
    if (type == "offline") {
        PlayLocal(source);
    } else if (type == "online") {
        Engine* e = engine();
        if (!e) e = Engine::Current();
        RoomService* rooms = e ? e->rooms() : nullptr;
        // The opponent hears it; this device does not get its own event back. With no one
        // connected to hear it (the opponent left, or its connection dropped) it plays here:
        // the winner of a result by disconnection hears its win.
        if (SomeoneElseListens(rooms) && rooms->RaiseEvent(eventCode, {}, Receivers::Others))
            return;
        PlayLocal(source);
    }
}

void AudioManager::PlayButtonPressedSfx() { PlayLocal(buttonSfxObject); }
void AudioManager::PlayLastInputSfx() { PlayLocal(lastInputSfxObject); }
void AudioManager::PlayMusic() { PlayLocal(musicObject); }

void AudioManager::PlaySeedDroppedSfx() {
    PlayShared(seedDroppedSfxObject, PLAY_SEED_DROPPED_SFX_EVENT);
}
void AudioManager::PlaySeedPickedSfx() {
    PlayShared(seedPickedSfxObject, PLAY_SEED_PICKED_SFX_EVENT);
}
void AudioManager::PlayWinLossSfx() { PlayShared(winLossSfxObject, PLAY_WINLOSS_SFX_EVENT); }
void AudioManager::PlaySelectSeedSfx() {
    PlayShared(selectSeedSfxObject, PLAY_SELECTED_SEED_SFX_EVENT);
}
void AudioManager::PlayChangePlayStateSfx() {
    PlayShared(changePlayStateSfxObject, PLAY_CHANGE_PLAY_STATE_SFX_EVENT);
}
void AudioManager::PlaySeedCantMoveSfx() {
    PlayShared(seedCantMoveSfxObject, PLAY_SEED_CANT_MOVE_SFX_EVENT);
}

void AudioManager::OnShow() {
    Engine* e = engine();
    RoomService* rooms = e ? e->rooms() : nullptr;
    // Being shown twice with the same service must not add the listener twice. If the service has
    // changed, the old registration is dropped before the new one is made.
    if (!rooms || rooms == registeredWith_) return;
    Unregister();
    rooms->AddListener(this);
    registeredWith_ = rooms;
}

void AudioManager::OnHide() { Unregister(); }

// Clearing the pointer makes a repeated call harmless, as when OnHide is followed by the
// destructor.
void AudioManager::Unregister() {
    if (registeredWith_) registeredWith_->RemoveListener(this);
    registeredWith_ = nullptr;
}

// Plays through PlayLocal and not the public operations: in an online match those would raise the
// event again and send the cue back to its sender. Unknown codes are ignored, since other room
// events may arrive here too.
void AudioManager::OnEvent(std::uint8_t code, const NetArray& /*content*/, int /*senderActor*/) {
    switch (code) {
        case PLAY_SEED_DROPPED_SFX_EVENT:
            PlayLocal(seedDroppedSfxObject);
            break;
        case PLAY_SEED_PICKED_SFX_EVENT:
            PlayLocal(seedPickedSfxObject);
            break;
        case PLAY_WINLOSS_SFX_EVENT:
            PlayLocal(winLossSfxObject);
            break;
        case PLAY_SELECTED_SEED_SFX_EVENT:
            PlayLocal(selectSeedSfxObject);
            break;
        case PLAY_CHANGE_PLAY_STATE_SFX_EVENT:
            PlayLocal(changePlayStateSfxObject);
            break;
        case PLAY_SEED_CANT_MOVE_SFX_EVENT:
            PlayLocal(seedCantMoveSfxObject);
            break;
        default:
            break;
    }
}

}  // namespace bv
