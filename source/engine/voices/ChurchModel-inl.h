// The "CHURCH" organ's voices: one nearly pure partial per pulled drawbar,
// with a little second and third harmonic and a trace of noise, the mod wheel
// bending the pitch. Compiled once per instruction set inside the voice pool's
// per-target region; the include guard toggles with the SIMD library's target.

#if defined(BRASSGATE_CHURCH_MODEL_INL_H_) == defined(HWY_TARGET_TOGGLE)
  #ifdef BRASSGATE_CHURCH_MODEL_INL_H_
    #undef BRASSGATE_CHURCH_MODEL_INL_H_
  #else
    #define BRASSGATE_CHURCH_MODEL_INL_H_
  #endif

  #include <hwy/highway.h>

  #include "ChurchRotationBank-inl.h"
  #include "SineKernel-inl.h"
  #include "TwoPi.h"
  #include "VoiceAllocator.h"
  #include "VoiceSample.h"

  #include <algorithm>
  #include <cmath>

HWY_BEFORE_NAMESPACE();
namespace voicepool
{
namespace HWY_NAMESPACE
{
struct ChurchModel
{
    // Frequency over the note frequency, drawbar by drawbar.
    static constexpr float multiples[9] = { 0.5f, 1.5f, 1.0f, 2.0f, 3.0f, 4.0f, 5.0f, 6.0f, 8.0f };
    static constexpr bool carriesPartials = true; // in the pool's own sine arithmetic (ChurchRotationBank)
    static constexpr bool wheelBendsPitch = true;
    static constexpr float wheelPitchDepth = 0.005f; // fraction of the pitch at full wheel, up to +-0.5 %

    // Rate of the mod-wheel vibrato, Hz at a clock of 7 Hz: 4.5 to 6 Hz.
    static float modulationRate (float modWheel) noexcept { return modWheel * 1.5f + 4.5f; }

    // A closed drawbar's oscillator stands still and draws no noise.
    static void addOscillators (OscillatorLayout& layout, const DrawbarLevels& drawbars) noexcept
    {
        for (int j = 0; j < 9; ++j)
            if (drawbars[(size_t) j] >= 0.01f)
                layout.add (j, multiples[j]);
    }

    // Each voice's sample before envelope and velocity, into out[s]: one draw
    // of noise per sounding oscillator, voice by voice.
    static void shape (const VoiceSample& v, float* out) noexcept
    {
        const int n = v.n;
        const int numOscillators = v.layout->count;
        const int stride = v.stride;
        const float* const sine = v.sine;
        if (! v.partialsCarried)
            partialsOf (v.phase, v.sine, n * numOscillators, stride, v.mathMode);

        // Stored as the oscillators are (oscillator o of voice s at o x n + s).
        alignas (64) float noise[ChurchRotationBank::maxLanes];
        v.random->nextFloatsByColumns (noise, n, numOscillators);

        alignas (64) float partials[VoiceAllocator::numVoices] = {};
        for (int o = 0; o < numOscillators; ++o)
        {
            const float level = (*v.drawbars)[(size_t) v.layout->slot[o]];
            for (int s = 0; s < n; ++s)
            {
                const int k = o * n + s;
                const float x = sine[stride + k] * 0.08f + sine[k] + sine[2 * stride + k] * 0.04f
                                + (noise[k] * 2.0f - 1.0f) * 0.005f;
                partials[s] += x * level;
            }
        }

        for (int s = 0; s < n; ++s)
            out[s] = partials[s] * 0.1f;
    }

    // The partials from each of n oscillators' phases, where they are not
    // carried by rotation: sin a, sin 2a and sin 3a (a = 2 pi phase) into
    // out[k], out[stride + k] and out[2 stride + k], with the kernel's sine and
    // cosine of a, or in reference mode the C library's.
    static void partialsOf (const double* phase, float* out, int n, int stride, MathMode mode) noexcept
    {
        const hn::ScalableTag<double> d;
        const int lanes = static_cast<int> (hn::Lanes (d));

        // Whole vectors of oscillators, then the last few (and in reference mode
        // all of them) through padded copies.
        int k = 0;
        if (mode == MathMode::fast)
        {
            for (; k + lanes <= n; k += lanes)
            {
                hn::Vec<decltype (d)> s, c;
                sinekernel::HWY_NAMESPACE::SineCosine (d, hn::Mul (hn::Set (d, twoPi), hn::LoadU (d, phase + k)), s, c);
                storePartials (d, s, c, out + k, out + stride + k, out + 2 * stride + k);
            }
        }

        for (; k < n; k += lanes)
            paddedPartialsOf (phase + k, out + k, std::min (lanes, n - k), stride, mode);
    }

    // partialsOf for count oscillators, fewer than a vector, through padded copies.
    static void paddedPartialsOf (const double* phase, float* out, int count, int stride, MathMode mode) noexcept
    {
        const hn::ScalableTag<double> d;
        HWY_ALIGN double sines[hn::MaxLanes (d)] = {};
        HWY_ALIGN double cosines[hn::MaxLanes (d)] = {};
        HWY_ALIGN float padded[3][hn::MaxLanes (d)];
        if (mode == MathMode::fast)
        {
            HWY_ALIGN double argument[hn::MaxLanes (d)] = {};
            for (int i = 0; i < count; ++i)
                argument[i] = twoPi * phase[i];
            hn::Vec<decltype (d)> s, c;
            sinekernel::HWY_NAMESPACE::SineCosine (d, hn::Load (d, argument), s, c);
            hn::Store (s, d, sines);
            hn::Store (c, d, cosines);
        }
        else
        {
            for (int i = 0; i < count; ++i)
            {
                sines[i] = std::sin (twoPi * phase[i]);
                cosines[i] = std::cos (twoPi * phase[i]);
            }
        }

        storePartials (d, hn::Load (d, sines), hn::Load (d, cosines), padded[0], padded[1], padded[2]);
        for (int i = 0; i < count; ++i)
        {
            out[i] = padded[0][i];
            out[stride + i] = padded[1][i];
            out[2 * stride + i] = padded[2][i];
        }
    }
};
} // namespace HWY_NAMESPACE
} // namespace voicepool
HWY_AFTER_NAMESPACE();

#endif
