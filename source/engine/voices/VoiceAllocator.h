#pragma once

#include "OrganVoice.h"
#include "RandomSource.h"

#include <array>
#include <cstddef>

// The voices of the pool and who plays which: a note takes a free voice or
// steals the quietest, a note-off releases every voice of its note. A plain
// value type: no heap, no locks, audio thread only. Notes outside 0 to 127
// are ignored.
class VoiceAllocator
{
public:
    static constexpr int numVoices = 16;

    // Takes a free voice, or steals the quietest, and restarts it at level 0.
    // Draws one nextFloat (the modulation clock's start) and, with percussion
    // on, one nextBool (percussion at two or three times the note) from
    // `random`. percussionSamples: length of the percussion burst, samples.
    void start (int note, float velocity, bool percussionOn, int percussionSamples, RandomSource& random);

    // Releases every held voice of `note` and starts its release click,
    // clickSamples long.
    void release (int note, int clickSamples) noexcept;

    // Silences every voice at once, without release.
    void clear() noexcept;

    std::array<OrganVoice, numVoices>& voices() noexcept { return voiceArray; }
    const std::array<OrganVoice, numVoices>& voices() const noexcept { return voiceArray; }

    // The frequency of voice v's note, Hz, set when the voice starts.
    float noteHz (int v) const noexcept { return noteHzArray[static_cast<std::size_t> (v)]; }

    // 2^((note - 69) / 12) * 440 in single precision, Hz.
    static float noteFrequency (int note) noexcept;

private:
    int chooseVoice() const noexcept;

    std::array<OrganVoice, numVoices> voiceArray {};
    std::array<float, numVoices> noteHzArray {}; // Hz
};
