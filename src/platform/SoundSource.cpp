/*
 * Routes playing and stopping to the audio output of the component's own engine, or else of the
 * current one; with neither, nothing sounds, yet playCount still rises.
 */
#include "platform/SoundSource.h"

#include "platform/Engine.h"

namespace bv {

void SoundSource::Play() {
    ++playCount;
    Engine* e = engine();
    if (!e) e = Engine::Current();
    if (e) e->audio().Play(*this);
}

void SoundSource::Stop() {
    Engine* e = engine();
    if (!e) e = Engine::Current();
    if (e) e->audio().Stop(*this);
}

void SoundSource::OnShow() {
    if (playOnShow) Play();
}

}  // namespace bv
