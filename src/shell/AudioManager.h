#pragma once
// The game's sounds: nine sources (music and eight effects) and one operation per sound. In an
// online match six effects are not heard where they happen but raised as room events to the
// opponent's device, whose AudioManager plays them on receipt.

#include <cstdint>

#include "platform/Component.h"
#include "platform/Ref.h"
#include "platform/RoomListener.h"

namespace bv {

class RoomService;
class SoundSource;

class AudioManager : public Component, public RoomListener {
  public:
    AudioManager();
    ~AudioManager() override;

    Ref<SoundSource> buttonSfxObject;
    Ref<SoundSource> musicObject;
    Ref<SoundSource> seedDroppedSfxObject;
    Ref<SoundSource> seedPickedSfxObject;
    Ref<SoundSource> winLossSfxObject;
    Ref<SoundSource> selectSeedSfxObject;
    Ref<SoundSource> changePlayStateSfxObject;
    Ref<SoundSource> seedCantMoveSfxObject;
    Ref<SoundSource> lastInputSfxObject;

    static constexpr std::uint8_t PLAY_SEED_DROPPED_SFX_EVENT = 20;
    static constexpr std::uint8_t PLAY_SEED_PICKED_SFX_EVENT = 21;
    static constexpr std::uint8_t PLAY_WINLOSS_SFX_EVENT = 22;
    static constexpr std::uint8_t PLAY_SELECTED_SEED_SFX_EVENT = 23;
    static constexpr std::uint8_t PLAY_CHANGE_PLAY_STATE_SFX_EVENT = 24;
    static constexpr std::uint8_t PLAY_SEED_CANT_MOVE_SFX_EVENT = 25;

    // Local cues: always played on this device.
    void PlayButtonPressedSfx();
    void PlayLastInputSfx();
    void PlayMusic();
    // Shared cues: played here in quick play (or online outside a room), sent to the opponent
    // online, silent when no kind of match is chosen.
    void PlaySeedDroppedSfx();
    void PlaySeedPickedSfx();
    void PlayWinLossSfx();
    void PlaySelectSeedSfx();
    void PlayChangePlayStateSfx();
    void PlaySeedCantMoveSfx();

    // Registers for room events while enabled.
    void OnShow() override;
    void OnHide() override;
    // The opponent's shared cues (codes 20 to 25), played whatever kind of match runs here.
    void OnEvent(std::uint8_t code, const NetArray& content, int senderActor) override;

  private:
    void PlayShared(const Ref<SoundSource>& source, std::uint8_t eventCode);
    // Another player of the room is connected to hear a cue.
    static bool SomeoneElseListens(const RoomService* rooms);
    static void PlayLocal(const Ref<SoundSource>& source);
    void Unregister();

    RoomService* registeredWith_ = nullptr;
};

}  // namespace bv
