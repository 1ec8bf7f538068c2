// The "FARFISA" organ's voices: four pulse-and-sine oscillators an octave
// apart, the mod wheel bending their pitch. Compiled once per instruction set
// inside the voice pool's per-target region; the include guard toggles with
// the SIMD library's target.

#if defined(BRASSGATE_FARFISA_MODEL_INL_H_) == defined(HWY_TARGET_TOGGLE)
  #ifdef BRASSGATE_FARFISA_MODEL_INL_H_
    #undef BRASSGATE_FARFISA_MODEL_INL_H_
  #else
    #define BRASSGATE_FARFISA_MODEL_INL_H_
  #endif

  #include <hwy/highway.h>

  #include "SineKernel-inl.h"
  #include "TwoPi.h"
  #include "VoiceAllocator.h"
  #include "VoiceSample.h"

HWY_BEFORE_NAMESPACE();
namespace voicepool
{
namespace HWY_NAMESPACE
{
struct FarfisaModel
{
    static constexpr float multiples[4] = { 0.5f, 1.0f, 2.0f, 4.0f }; // frequency over the note frequency
    static constexpr bool carriesPartials = false;
    static constexpr bool wheelBendsPitch = true;
    static constexpr float wheelPitchDepth = 0.008f; // fraction of the pitch at full wheel, up to +-0.8 %

    // Rate of the mod-wheel vibrato, Hz at a clock of 7 Hz: 5.5 to 7.5 Hz.
    static float modulationRate (float modWheel) noexcept { return modWheel * 2.0f + 5.5f; }

    static void addOscillators (OscillatorLayout& layout, const DrawbarLevels&) noexcept
    {
        for (int o = 0; o < 4; ++o)
            layout.add (o, multiples[o]);
    }

    // Each voice's sample before envelope and velocity, into out[s]. Each part
    // is a pulse of 40 % duty blended with a sine of the same phase, -1 to 1.
    static void shape (const VoiceSample& v, float* out) noexcept
    {
        const int n = v.n;
        const int numPhases = 4 * n;
        alignas (64) double argument[4 * VoiceAllocator::numVoices]; // radians
        for (int k = 0; k < numPhases; ++k)
            argument[k] = twoPi * v.phase[k];

        // The sines in 64 bits, rounded.
        float* const sine = v.sine;
        if (v.mathMode == MathMode::reference)
            sinekernel::sinesToFloat (argument, sine, numPhases, MathMode::reference);
        else
            sinekernel::HWY_NAMESPACE::SinesToFloat (argument, sine, numPhases);

        alignas (64) float part[4][VoiceAllocator::numVoices];
        for (int o = 0; o < 4; ++o)
            for (int s = 0; s < n; ++s)
                part[o][s] = sine[o * n + s] * 0.3f + (v.phase[o * n + s] < 0.4 ? 1.0f : -1.0f) * 0.7f;

        for (int s = 0; s < n; ++s)
            out[s] = (part[0][s] * 0.6f + part[1][s] + part[2][s] * 0.7f + part[3][s] * 0.4f) * 0.15f;
    }
};
} // namespace HWY_NAMESPACE
} // namespace voicepool
HWY_AFTER_NAMESPACE();

#endif
