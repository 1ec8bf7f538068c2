#pragma once

#include "OscillatorLayout.h"
#include "VoiceAllocator.h"

#include <array>

// The church organ's sines and cosines of its oscillators' phases, carried
// from one sample to the next by rotation instead of being taken afresh.
//
// While a block runs, the bank holds them side by side in lanes, oscillator o
// of sounding voice s at o x n + s, as the sample loop keeps the phases,
// rounded up to whole vectors of the SIMD library. Between blocks, and when
// the sounding voices change, each voice's oscillators keep theirs with the
// phase they belong to: they are used again only while the oscillator's phase
// is still that phase.
//
// take and advance are compiled once per instruction set (ChurchRotationBank-inl.h),
// D being the SIMD library's descriptor of a vector of doubles on it.
class ChurchRotationBank
{
public:
    static constexpr int maxLanes = VoiceAllocator::numVoices * OrganVoice::maxOscillators;

    // Takes up the oscillators of the n sounding voices `held` (voice numbers)
    // whose phases are in phase[0] to phase[n x layout.count - 1]: the sines
    // and cosines the voices kept, where they still belong to the phase
    // (otherwise they are taken from it), and each oscillator's step at the
    // unmodulated pitch. The lanes past the last oscillator, up to lanes(),
    // get phase 0 (in `phase` too), step 0, sine 0 and cosine 1.
    template <class D>
    void take (D d, double* phase, const int* held, int n, const OscillatorLayout& layout, const VoiceAllocator& voices,
               double sampleRate) noexcept;

    // The sines and cosines of the lanes back to their voices, with the phases
    // they belong to.
    void keep (const double* phase, const int* held, int n, const OscillatorLayout& layout) noexcept;

    // The oscillators a sample on: each of the first numPhases phases by its
    // increment (cycles), and their partials sin a, sin 2a and sin 3a
    // (a = 2 pi phase) into partials[k], partials[lanes() + k] and
    // partials[2 lanes() + k]. Once in samplesBetweenFreshSines samples all
    // sines are taken afresh from the phases. increment holds lanes() values;
    // those past numPhases are set to 0.
    template <class D>
    void advance (D d, double* phase, double* increment, int numPhases, float* partials) noexcept;

    // Lanes in use: the oscillators taken up, rounded up to whole vectors.
    int lanes() const noexcept { return numLanes; }

    // Every so often the sines are all taken afresh from the phases, so that
    // the rounding of the rotations never builds up beyond a few units in the
    // last place of a double; samples.
    static constexpr int samplesBetweenFreshSines = 128;

    // Rests of the step beyond this are too large for the rotation's series;
    // those lanes take the kernel instead, radians. At 48 kHz only the highest
    // partials of notes above the organ's top C, under the deepest
    // modulation, reach it.
    static constexpr double largestRotationRest = 0.02;

private:
    struct Rotation
    {
        double sine = 0.0;   // sin (2 pi phase)
        double cosine = 1.0; // cos (2 pi phase)
        double phase = 0.0;  // cycles
    };
    std::array<std::array<Rotation, OrganVoice::maxOscillators>, VoiceAllocator::numVoices> kept {}; // [voice][phase slot]
    int samplesSinceFresh = 0; // samples since the sines were last all taken from the phases

    alignas (64) double sineOf[maxLanes] = {};     // sin (2 pi phase)
    alignas (64) double cosineOf[maxLanes] = {};   // cos (2 pi phase)
    alignas (64) double stepAngle[maxLanes] = {};  // unmodulated step, radians per sample
    alignas (64) double stepCosine[maxLanes] = {}; // cos (stepAngle)
    alignas (64) double stepSine[maxLanes] = {};   // sin (stepAngle)
    int numLanes = 0;
};
