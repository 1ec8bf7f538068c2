#include "VoiceAllocator.h"

#include "TwoPi.h"

#include <cmath>

float VoiceAllocator::noteFrequency (int note) noexcept
{
    return std::pow (2.0f, static_cast<float> (note - 69) / 12.0f) * 440.0f;
}

int VoiceAllocator::chooseVoice() const noexcept
{
    // A free voice first. A released voice at level 0 counts as free: it can
    // never sound again (this happens to every voice started and released
    // while the pool is not rendered, as with the tone-wheel organ selected),
    // and taking it spares the notes still held.
    for (int i = 0; i < numVoices; ++i)
    {
        const auto& v = voiceArray[(size_t) i];

        if (! v.active || (v.released && v.level <= 0.0f))
            return i;
    }

    // Otherwise steal the quietest voice; the lowest number wins a tie.
    int chosen = -1;
    float lowestLevel = 999.0f;

    for (int i = 0; i < numVoices; ++i)
    {
        if (voiceArray[(size_t) i].level < lowestLevel)
        {
            lowestLevel = voiceArray[(size_t) i].level;
            chosen = i;
        }
    }

    // Levels are never NaN in practice; should one be, the first voice goes.
    return chosen < 0 ? 0 : chosen;
}

void VoiceAllocator::start (int note, float velocity, bool percussionOn, int percussionSamples, RandomSource& random)
{
    if (note < 0 || note > 127)
        return;

    const int chosen = chooseVoice();
    auto& voice = voiceArray[(size_t) chosen];
    noteHzArray[(size_t) chosen] = noteFrequency (note);
    voice.active = true;
    voice.note = note;
    voice.velocity = velocity;
    voice.released = false;
    voice.level = 0.0f;

    // A random start of the modulation clock, so that voices do not wobble in
    // step (its unit is explained with the field).
    voice.vibratoTime = random.nextFloat() * twoPiFloat;
    voice.vibratoCyclesRemoved = 0.0;

    for (auto& p : voice.phase)
        p = 0.0;

    if (percussionOn)
    {
        voice.percFrequencyRatio = random.nextBool() ? 2 : 3;
        voice.percRemaining = percussionSamples;
    }
    else
    {
        voice.percFrequencyRatio = 0;
        voice.percRemaining = 0;
    }

    voice.percPhase = 0.0f;
    voice.clickRemaining = 0; // the click phase is restarted by the next release
}

void VoiceAllocator::release (int note, int clickSamples) noexcept
{
    if (note < 0 || note > 127)
        return;

    // Every voice of the note: a note-on repeated without its note-off plays on
    // two voices, and one note-off ends both.
    for (auto& voice : voiceArray)
    {
        if (voice.active && voice.note == note && ! voice.released)
        {
            voice.released = true;
            voice.clickRemaining = clickSamples;
            voice.clickPhase = 0.0f;
        }
    }
}

void VoiceAllocator::clear() noexcept
{
    for (auto& v : voiceArray)
        v.active = false;
}
