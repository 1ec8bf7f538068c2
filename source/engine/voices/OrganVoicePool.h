#pragma once

#include "ChurchRotationBank.h"
#include "DrawbarLevels.h"
#include "OrganType.h"
#include "OrganVoice.h"
#include "RandomSource.h"
#include "SampleRate.h"
#include "SineKernel.h"
#include "VoiceAllocator.h"

#include <array>
#include <span>

// The 16 voices of the oscillator organs ("FARFISA", "VOX", "CHURCH"). Voices
// are started and released for every note whatever the organ type, and
// rendered only for those three. A plain value type: no heap, no locks, audio
// thread only.
//
// Bad input has a defined outcome: notes outside 0 to 127 are ignored, and a
// sample rate no host can mean plays as usableSampleRate (SampleRate.h) makes
// it, 44100 Hz.
class OrganVoicePool
{
public:
    static constexpr int numVoices = VoiceAllocator::numVoices;

    // The voices draw their random numbers from `random` (the start of each
    // voice's modulation clock, its percussion pitch, the church organ's
    // noise), which must outlive the pool.
    explicit OrganVoicePool (RandomSource& randomSource) noexcept : random (&randomSource) {}

    // Takes the usable rate for sampleRate (Hz) and silences every voice.
    void prepare (double sampleRate) noexcept;

    // Silences every voice at once, without release.
    void reset() noexcept { allocator.clear(); }

    // Takes a free voice, or steals the quietest, and restarts it at level 0.
    // Draws one nextFloat (the modulation clock's start) and, with percussion
    // on, one nextBool (percussion at two or three times the note).
    void startVoice (int note, float velocity, bool percussionOn);

    // Releases every held voice of `note` and starts its release click.
    void releaseVoices (int note) noexcept;

    // Everything the voices are rendered with in a block.
    struct Settings
    {
        OrganType organType = OrganType::farfisa; // farfisa, vox and church render; b3 renders nothing
        DrawbarLevels drawbars {};                // 0 to 1 each
        float chorus = 0.0f;                      // 0 to 1
        float modWheel = 0.0f;                    // 0 to 1, the performance's current position
        // Envelope steps, linear gain per sample (a 5 ms attack and a 25 ms
        // release from full level at the prepared rate). Steps that are not
        // finite and positive, or come with an unusable prepared rate, are
        // derived from the rate the pool plays at.
        float attackStep = 0.0f;
        float releaseStep = 0.0f;
    };

    // out.size() samples: the sum of the active voices for the organ types
    // the pool renders; for any other type, silence, the voices untouched.
    // The oscillators' phases are kept side by side from one sample to the
    // next, and a block gives the same samples as one-sample blocks in a row.
    void process (std::span<float> out, const Settings& settings) noexcept;

    const std::array<OrganVoice, numVoices>& getVoices() const noexcept { return allocator.voices(); }

    // The arithmetic of the sines: the pool's own kernels (the default) or the
    // C library's, for comparing the two. Either may be chosen at any time.
    void setMathMode (MathMode mode) noexcept { mathMode = mode; }

    // One block, compiled once per instruction set in OrganVoicePool.cpp (D:
    // the SIMD library's descriptor of a vector of doubles there), where
    // process calls the one the library chose for this processor.
    template <class D>
    void renderWith (D d, std::span<float> out, const Settings& settings) noexcept;

private:
    VoiceAllocator allocator;
    ChurchRotationBank rotationBank;
    RandomSource* random;
    double sampleRate = fallbackSampleRate; // Hz, usable
    bool settingsStepsApply = true;         // the rate prepared with was usable, so are steps derived from it
    MathMode mathMode = MathMode::fast;     // arithmetic of the sines
};
