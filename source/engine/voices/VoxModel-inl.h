// The "VOX" organ's voices: five rounded ramps and a sine, the mod wheel
// adding a tremolo. Compiled once per instruction set inside the voice pool's
// per-target region; the include guard toggles with the SIMD library's target.

#if defined(BRASSGATE_VOX_MODEL_INL_H_) == defined(HWY_TARGET_TOGGLE)
  #ifdef BRASSGATE_VOX_MODEL_INL_H_
    #undef BRASSGATE_VOX_MODEL_INL_H_
  #else
    #define BRASSGATE_VOX_MODEL_INL_H_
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
struct VoxModel
{
    static constexpr float rampMultiples[5] = { 0.5f, 1.0f, 2.0f, 4.0f, 3.0f }; // frequency over the note frequency
    static constexpr float rampWeights[5] = { 0.5f, 1.0f, 0.8f, 0.5f, 0.3f };   // linear gain
    static constexpr int sineSlot = 5; // the sine's phase slot, in phase with ramp 1
    static constexpr bool carriesPartials = false;
    static constexpr bool wheelBendsPitch = false; // the wheel moves the level instead
    static constexpr float wheelPitchDepth = 0.0f;

    // Rate of the mod-wheel tremolo, Hz at a clock of 7 Hz: 4 to 8 Hz.
    static float modulationRate (float modWheel) noexcept { return modWheel * 4.0f + 4.0f; }

    static void addOscillators (OscillatorLayout& layout, const DrawbarLevels&) noexcept
    {
        for (int o = 0; o < 5; ++o)
            layout.add (o, rampMultiples[o]);
        layout.add (sineSlot, 1.0f);
    }

    // Each voice's sample before envelope and velocity, into out[s].
    static void shape (const VoiceSample& v, float* out) noexcept
    {
        const int n = v.n;

        // The sine oscillator's sines in 64 bits, rounded.
        alignas (64) double argument[VoiceAllocator::numVoices]; // radians
        for (int s = 0; s < n; ++s)
            argument[s] = twoPi * v.phase[sineSlot * n + s];

        float* const sine = v.sine;
        if (v.mathMode == MathMode::reference)
            sinekernel::sinesToFloat (argument, sine, n, MathMode::reference);
        else
            sinekernel::HWY_NAMESPACE::SinesToFloat (argument, sine, n);

        alignas (64) float ramps[VoiceAllocator::numVoices] = {};
        for (int o = 0; o < 5; ++o)
        {
            for (int s = 0; s < n; ++s)
            {
                // A ramp from -1 to 1 with its ends rounded off by a cubic.
                const float x = static_cast<float> (v.phase[o * n + s]) * 2.0f - 1.0f;
                const float shaped = x - x * x * x * 0.33f;
                ramps[s] += shaped * rampWeights[o];
            }
        }

        for (int s = 0; s < n; ++s)
            out[s] = (sine[s] * 0.4f + ramps[s]) * 0.1f;

        if (v.modWheelOn) // tremolo, dipping by up to half
            for (int s = 0; s < n; ++s)
                out[s] *= 1.0f - v.modWheel * 0.5f * (v.modSine[s] * 0.5f + 0.5f);
    }
};
} // namespace HWY_NAMESPACE
} // namespace voicepool
HWY_AFTER_NAMESPACE();

#endif
