// ChurchRotationBank's take and advance on the SIMD library's vectors,
// compiled once per instruction set.
//
// Included by the voice pool's sample loop inside its per-instruction-set
// region; the include guard toggles with the library's target so that each
// target gets its own copy.

#if defined(BRASSGATE_CHURCH_ROTATION_BANK_INL_H_) == defined(HWY_TARGET_TOGGLE)
  #ifdef BRASSGATE_CHURCH_ROTATION_BANK_INL_H_
    #undef BRASSGATE_CHURCH_ROTATION_BANK_INL_H_
  #else
    #define BRASSGATE_CHURCH_ROTATION_BANK_INL_H_
  #endif

  #include <hwy/highway.h>

  #include "ChurchRotationBank.h"
  #include "SineKernel-inl.h"
  #include "TwoPi.h"

  #include <algorithm>

HWY_BEFORE_NAMESPACE();
namespace voicepool
{
namespace HWY_NAMESPACE
{
namespace hn = hwy::HWY_NAMESPACE;

// sin a, sin 2a and sin 3a, rounded, from a's sine s and cosine c: the last
// two as 2 s c and s (3 - 4 s^2), each within a few units in the last place of
// a double.
template <class D, class V = hn::Vec<D>>
HWY_INLINE void storePartials (D d, V s, V c, float* first, float* second, float* third)
{
    const hn::Rebind<float, D> df;
    hn::StoreU (hn::DemoteTo (df, s), df, first);
    hn::StoreU (hn::DemoteTo (df, hn::Mul (hn::Mul (hn::Set (d, 2.0), s), c)), df, second);
    hn::StoreU (hn::DemoteTo (df, hn::Mul (s, hn::Sub (hn::Set (d, 3.0), hn::Mul (hn::Set (d, 4.0), hn::Mul (s, s))))), df, third);
}
} // namespace HWY_NAMESPACE
} // namespace voicepool

template <>
HWY_INLINE void ChurchRotationBank::take (hwy::HWY_NAMESPACE::ScalableTag<double> d, double* phase, const int* held, int n,
                                          const OscillatorLayout& layout, const VoiceAllocator& voices, double sampleRate) noexcept
{
    namespace hn = hwy::HWY_NAMESPACE;
    const int lanes = static_cast<int> (hn::Lanes (d));
    alignas (64) double stale[maxLanes]; // 1 where the kept ones belong to another phase
    numLanes = (n * layout.count + lanes - 1) / lanes * lanes;
    for (int k = 0; k < numLanes; ++k)
    {
        if (k >= n * layout.count)
        {
            phase[k] = sineOf[k] = stale[k] = stepAngle[k] = 0.0;
            cosineOf[k] = 1.0;
            continue;
        }

        const int o = k / n;
        const int s = k - o * n;
        const auto& rotation = kept[(size_t) held[s]][(size_t) layout.slot[o]];
        sineOf[k] = rotation.sine;
        cosineOf[k] = rotation.cosine;
        stale[k] = rotation.phase == phase[k] ? 0.0 : 1.0;
        stepAngle[k] = twoPi * (static_cast<double> (voices.noteHz (held[s]) * layout.multiple[o]) / sampleRate);
    }

    for (int k = 0; k < numLanes; k += lanes)
    {
        hn::Vec<decltype (d)> sine, cosine;
        sinekernel::HWY_NAMESPACE::SineCosine (d, hn::Load (d, stepAngle + k), sine, cosine);
        hn::Store (sine, d, stepSine + k);
        hn::Store (cosine, d, stepCosine + k);

        const auto take = hn::Ne (hn::Load (d, stale + k), hn::Zero (d));
        if (! hn::AllFalse (d, take))
        {
            sinekernel::HWY_NAMESPACE::SineCosine (d, hn::Mul (hn::Set (d, twoPi), hn::Load (d, phase + k)), sine, cosine);
            hn::Store (hn::IfThenElse (take, sine, hn::Load (d, sineOf + k)), d, sineOf + k);
            hn::Store (hn::IfThenElse (take, cosine, hn::Load (d, cosineOf + k)), d, cosineOf + k);
        }
    }
}

// Each phase advances exactly as every oscillator's does (two wraps, as in the
// sample loop's phase step). Its sine and cosine are not taken from the phase
// afresh but turned on by the step just added: by the unmodulated step, whose
// cosine and sine are held, and by the small rest that the pitch factor adds.
// A lane takes them from the phase only when its rest is too large, or when
// all are taken afresh.
template <>
HWY_INLINE void ChurchRotationBank::advance (hwy::HWY_NAMESPACE::ScalableTag<double> d, double* phase, double* increment,
                                             int numPhases, float* partials) noexcept
{
    namespace hn = hwy::HWY_NAMESPACE;
    const int lanes = static_cast<int> (hn::Lanes (d));
    const auto one = hn::Set (d, 1.0);
    const auto zero = hn::Zero (d);

    std::fill (increment + numPhases, increment + numLanes, 0.0);
    const bool allFresh = ++samplesSinceFresh >= samplesBetweenFreshSines;
    if (allFresh)
        samplesSinceFresh = 0;

    for (int k = 0; k < numLanes; k += lanes)
    {
        const auto step = hn::Load (d, increment + k); // cycles
        auto p = hn::Add (hn::Load (d, phase + k), step);
        p = hn::IfThenElse (hn::Gt (p, one), hn::Sub (p, one), p);
        p = hn::IfThenElse (hn::Gt (p, one), hn::Sub (p, hn::Floor (p)), p);
        hn::Store (p, d, phase + k);

        auto s = hn::Load (d, sineOf + k);
        auto c = hn::Load (d, cosineOf + k);
        const auto rest = hn::Sub (hn::Mul (hn::Set (d, twoPi), step), hn::Load (d, stepAngle + k)); // radians
        sinekernel::HWY_NAMESPACE::RotateBy (d, s, c, hn::Load (d, stepCosine + k), hn::Load (d, stepSine + k), rest);

        const auto fresh = hn::Not (hn::Le (hn::Abs (rest), hn::Set (d, largestRotationRest)));
        if (allFresh || ! hn::AllFalse (d, fresh))
        {
            hn::Vec<decltype (d)> exactSine, exactCosine;
            sinekernel::HWY_NAMESPACE::SineCosine (d, hn::Mul (hn::Set (d, twoPi), p), exactSine, exactCosine);
            const auto take = allFresh ? hn::Eq (zero, zero) : fresh;
            s = hn::IfThenElse (take, exactSine, s);
            c = hn::IfThenElse (take, exactCosine, c);
        }

        hn::Store (s, d, sineOf + k);
        hn::Store (c, d, cosineOf + k);
        voicepool::HWY_NAMESPACE::storePartials (d, s, c, partials + k, partials + numLanes + k, partials + 2 * numLanes + k);
    }
}

HWY_AFTER_NAMESPACE();

#endif
