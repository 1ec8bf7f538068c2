// The room reverb. Its chunks of four samples (RoomReverb::Chunks) are
// compiled once per instruction set; the SIMD library picks the widest this
// processor runs.

#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "RoomReverb.cpp"
#include <hwy/foreach_target.h> // IWYU pragma: keep
#include <hwy/highway.h>

#include "RoomReverb.h"

#include "SampleRate.h"

#include <algorithm>
#include <cmath>

namespace roomreverb::N_NEON
{
// The NEON variant of the chunks, which the variants for scalable vectors call (see processChunks).
int processChunks (RoomReverb& reverb, float* left, float* right, int numSamples);
} // namespace roomreverb::N_NEON

HWY_BEFORE_NAMESPACE();
namespace roomreverb
{
namespace HWY_NAMESPACE
{
// Names this instruction set's variant of RoomReverb::Chunks.
struct Here
{
};
} // namespace HWY_NAMESPACE
} // namespace roomreverb

#if ! HWY_HAVE_SCALABLE
// Four samples at a time for one instruction set. Every step is inlined into
// the run of chunks, so the comb filters' damping states stay in registers
// from the first chunk to the last.
template <>
struct RoomReverb::Chunks<roomreverb::HWY_NAMESPACE::Here>
{
    using D = hwy::HWY_NAMESPACE::CappedTag<float, chunkLength>;
    using V = hwy::HWY_NAMESPACE::Vec<D>;
    using CombStates = V[2][numCombs / 4];   // per side each comb's damping state, four combs per vector
    using CombSamples = V[numCombs];         // one side's combs, one vector each
    using Combs = std::array<Comb, numCombs>;
    using AllPasses = std::array<AllPass, numAllPasses>;

    // Whole chunks from the start of the block; right is null for mono.
    // Returns how many samples it did.
    static int process (RoomReverb& reverb, float* left, float* right, int numSamples) noexcept
    {
        if constexpr (hwy::HWY_NAMESPACE::MaxLanes (D {}) < chunkLength)
        {
            return 0;
        }
        else
        {
            if (! reverb.chunked)
                return 0;

            const bool stereo = right != nullptr;
            int done = 0;
            while (numSamples - done >= chunkLength)
            {
                // Straight through as far as the first line's end, then one
                // chunk that wraps.
                const int room = straightRun (reverb, stereo, numSamples - done);
                const int length = room >= chunkLength ? room - room % chunkLength : chunkLength;
                const bool wraps = room < chunkLength;
                if (stereo)
                    wraps ? run<true, true> (reverb, left, right, done, length) : run<true, false> (reverb, left, right, done, length);
                else
                    wraps ? run<false, true> (reverb, left, right, done, length) : run<false, false> (reverb, left, right, done, length);
                done += length;
            }
            return done;
        }
    }

    // How many of `remaining` samples every used line takes before its end.
    static int straightRun (const RoomReverb& reverb, bool stereo, int remaining) noexcept
    {
        int room = remaining;
        for (int side = 0; side < (stereo ? 2 : 1); ++side)
        {
            for (const auto& comb : reverb.combs[(size_t) side])
                room = std::min (room, comb.line.size - comb.line.index);
            for (const auto& allPass : reverb.allPasses[(size_t) side])
                room = std::min (room, allPass.line.size - allPass.line.index);
        }
        return room;
    }

    // `length` samples (a multiple of four, at most every used line's size)
    // from sample `first`, every line moving on by the same count.
    template <bool stereo, bool wraps>
    HWY_INLINE static void run (RoomReverb& reverb, float* left, float* right, int first, int length) noexcept
    {
        constexpr int sides = stereo ? 2 : 1;
        CombStates combLast;
        loadCombStates (reverb, sides, combLast);
        for (int offset = 0; offset < length; offset += chunkLength)
            chunk<stereo, wraps> (reverb, left + first + offset, stereo ? right + first + offset : nullptr, offset, combLast);
        storeCombStates (reverb, sides, combLast);
        advanceLines (reverb, sides, length);
    }

    // The four samples at l (and r) from `offset` past the lines' indices.
    template <bool stereo, bool wraps>
    HWY_INLINE static void chunk (RoomReverb& reverb, float* l, float* r, int offset, CombStates& combLast) noexcept
    {
        namespace hn = hwy::HWY_NAMESPACE;
        constexpr int sides = stereo ? 2 : 1;
        const D d;
        ChunkGains gains;
        reverb.nextGains (gains, stereo);

        const auto inL = hn::LoadU (d, l);
        HWY_ALIGN float input[chunkLength];
        if constexpr (stereo)
            hn::Store (hn::Mul (hn::Add (inL, hn::LoadU (d, r)), hn::Set (d, reverb.inputGain)), d, input);
        else
            hn::Store (hn::Mul (inL, hn::Set (d, reverb.inputGain)), d, input);

        V out[2];
        CombSamples combSamples[2];
        for (int side = 0; side < sides; ++side)
            out[side] = readCombs<wraps> (reverb.combs[(size_t) side], offset, combSamples[side]);
        dampCombs (sides, gains, input, combLast, combSamples);
        for (int side = 0; side < sides; ++side)
        {
            writeCombs<wraps> (reverb.combs[(size_t) side], offset, combSamples[side]);
            out[side] = allPassChain<wraps> (reverb.allPasses[(size_t) side], offset, out[side]);
        }
        mix<stereo> (gains, out, inL, l, r);
    }

    // Each comb's next four outputs, one comb per vector; returns their sum in
    // the combs' order. Then turned so that each vector holds four combs at
    // one sample, for the damping recursion.
    template <bool wraps>
    HWY_INLINE static V readCombs (const Combs& combs, int offset, CombSamples& samples) noexcept
    {
        namespace hn = hwy::HWY_NAMESPACE;
        const D d;
        auto sum = hn::Zero (d);
        for (int j = 0; j < numCombs; ++j)
        {
            samples[j] = loadLine<wraps> (combs[(size_t) j].line, offset);
            sum = hn::Add (sum, samples[j]);
        }
        for (int g = 0; g < numCombs; g += 4)
            transpose (samples[g], samples[g + 1], samples[g + 2], samples[g + 3]);
        return sum;
    }

    // The damping low-pass and the feedback, sample after sample, four combs
    // side by side; each comb's recursion stays in its own lane.
    HWY_INLINE static void dampCombs (int sides, const ChunkGains& gains, const float* input, CombStates& combLast,
                                      CombSamples (&combSamples)[2]) noexcept
    {
        namespace hn = hwy::HWY_NAMESPACE;
        const D d;
        for (int t = 0; t < chunkLength; ++t)
        {
            const auto damp = hn::Set (d, gains.damp[t]);
            const auto undamped = hn::Set (d, 1.0f - gains.damp[t]);
            const auto fb = hn::Set (d, gains.feedback[t]);
            const auto in = hn::Set (d, input[t]);
            for (int side = 0; side < sides; ++side)
            {
                for (int g = 0; g < numCombs / 4; ++g)
                {
                    auto& last = combLast[side][g];
                    auto& sample = combSamples[side][4 * g + t];
                    last = flushTiny (hn::Add (hn::Mul (sample, undamped), hn::Mul (last, damp)));
                    sample = flushTiny (hn::Add (in, hn::Mul (last, fb)));
                }
            }
        }
    }

    // The combs' new samples turned back, one comb per vector, into their lines.
    template <bool wraps>
    HWY_INLINE static void writeCombs (Combs& combs, int offset, CombSamples& samples) noexcept
    {
        for (int g = 0; g < numCombs; g += 4)
        {
            auto* c = samples + g;
            transpose (c[0], c[1], c[2], c[3]);
            for (int k = 0; k < 4; ++k)
                storeLine<wraps> (c[k], combs[(size_t) (g + k)].line, offset);
        }
    }

    // The all-passes in series over four samples at once, which their lines,
    // longer than four samples, allow.
    template <bool wraps>
    HWY_INLINE static V allPassChain (AllPasses& allPasses, int offset, V x) noexcept
    {
        namespace hn = hwy::HWY_NAMESPACE;
        const D d;
        const auto half = hn::Set (d, 0.5f);
        for (auto& allPass : allPasses)
        {
            const auto buffered = loadLine<wraps> (allPass.line, offset);
            storeLine<wraps> (flushTiny (hn::Add (x, hn::Mul (buffered, half))), allPass.line, offset);
            x = hn::Sub (buffered, x);
        }
        return x;
    }

    // The reverb and the dry input into l (and r), with the wet gains crossed
    // between the sides in stereo.
    template <bool stereo>
    HWY_INLINE static void mix (const ChunkGains& gains, const V (&out)[2], V inL, float* l, float* r) noexcept
    {
        namespace hn = hwy::HWY_NAMESPACE;
        const D d;
        const auto dry = hn::LoadU (d, gains.dry);
        const auto wet1 = hn::LoadU (d, gains.wet1);
        if constexpr (stereo)
        {
            const auto wet2 = hn::LoadU (d, gains.wet2);
            const auto inR = hn::LoadU (d, r);
            hn::StoreU (hn::Add (hn::Add (hn::Mul (out[0], wet1), hn::Mul (out[1], wet2)), hn::Mul (inL, dry)), d, l);
            hn::StoreU (hn::Add (hn::Add (hn::Mul (out[1], wet1), hn::Mul (out[0], wet2)), hn::Mul (inR, dry)), d, r);
        }
        else
        {
            hn::StoreU (hn::Add (hn::Mul (out[0], wet1), hn::Mul (inL, dry)), d, l);
        }
    }

    HWY_INLINE static void loadCombStates (const RoomReverb& reverb, int sides, CombStates& combLast) noexcept
    {
        for (int side = 0; side < sides; ++side)
        {
            for (int g = 0; g < numCombs / 4; ++g)
            {
                HWY_ALIGN float last[4];
                for (int k = 0; k < 4; ++k)
                    last[k] = reverb.combs[(size_t) side][(size_t) (4 * g + k)].last;
                combLast[side][g] = hwy::HWY_NAMESPACE::Load (D {}, last);
            }
        }
    }

    HWY_INLINE static void storeCombStates (RoomReverb& reverb, int sides, const CombStates& combLast) noexcept
    {
        for (int side = 0; side < sides; ++side)
        {
            for (int g = 0; g < numCombs / 4; ++g)
            {
                HWY_ALIGN float last[4];
                hwy::HWY_NAMESPACE::Store (combLast[side][g], D {}, last);
                for (int k = 0; k < 4; ++k)
                    reverb.combs[(size_t) side][(size_t) (4 * g + k)].last = last[k];
            }
        }
    }

    static void advanceLines (RoomReverb& reverb, int sides, int length) noexcept
    {
        for (int side = 0; side < sides; ++side)
        {
            for (auto& comb : reverb.combs[(size_t) side])
                comb.line.index = slotAt (comb.line, length);
            for (auto& allPass : reverb.allPasses[(size_t) side])
                allPass.line.index = slotAt (allPass.line, length);
        }
    }

    // Pushes a value through a float addition and back: values too small to
    // show beside 0.1 become 0, so the filters' states never turn denormal.
    HWY_INLINE static V flushTiny (V x) noexcept
    {
        namespace hn = hwy::HWY_NAMESPACE;
        const auto tenth = hn::Set (D {}, 0.1f);
        return hn::Sub (hn::Add (x, tenth), tenth);
    }

    // Rows to columns: four vectors of four lanes, in place. Only instruction
    // sets with four lanes or more get here; the one-lane one has no such
    // operations, hence the unqualified calls, looked up only where they are
    // instantiated.
    template <class Vec>
    HWY_INLINE static void transpose (Vec& a, Vec& b, Vec& c, Vec& e) noexcept
    {
        const D d;
        if constexpr (hwy::HWY_NAMESPACE::MaxLanes (D {}) >= 4)
        {
            const auto ab0 = InterleaveLower (d, a, b); // a0 b0 a1 b1
            const auto ce0 = InterleaveLower (d, c, e); // c0 e0 c1 e1
            const auto ab2 = InterleaveUpper (d, a, b); // a2 b2 a3 b3
            const auto ce2 = InterleaveUpper (d, c, e); // c2 e2 c3 e3
            a = ConcatLowerLower (d, ce0, ab0);
            b = ConcatUpperUpper (d, ce0, ab0);
            c = ConcatLowerLower (d, ce2, ab2);
            e = ConcatUpperUpper (d, ce2, ab2);
        }
    }

    // The slot `offset` (below the line's size) past a line's index.
    HWY_INLINE static int slotAt (const Line& line, int offset) noexcept
    {
        const int i = line.index + offset;
        return i < line.size ? i : i - line.size;
    }

    // Four slots from `offset` past a line's index: straight from the line, or
    // one by one where they may wrap at its end.
    template <bool wraps>
    HWY_INLINE static V loadLine (const Line& line, int offset) noexcept
    {
        namespace hn = hwy::HWY_NAMESPACE;
        if constexpr (! wraps)
            return hn::LoadU (D {}, line.samples + line.index + offset);

        HWY_ALIGN float slots[4];
        for (int t = 0; t < 4; ++t)
            slots[t] = line.samples[slotAt (line, offset + t)];
        return hn::Load (D {}, slots);
    }

    template <bool wraps>
    HWY_INLINE static void storeLine (V v, Line& line, int offset) noexcept
    {
        namespace hn = hwy::HWY_NAMESPACE;
        if constexpr (! wraps)
        {
            hn::StoreU (v, D {}, line.samples + line.index + offset);
        }
        else
        {
            HWY_ALIGN float slots[4];
            hn::Store (v, D {}, slots);
            for (int t = 0; t < 4; ++t)
                line.samples[slotAt (line, offset + t)] = slots[t];
        }
    }
};

#endif // ! HWY_HAVE_SCALABLE

namespace roomreverb
{
namespace HWY_NAMESPACE
{
int processChunks (RoomReverb& reverb, float* left, float* right, int numSamples)
{
#if HWY_HAVE_SCALABLE
    // The chunks keep the combs' states in arrays of vectors, which vectors of
    // a length known only at run time (SVE) cannot be: a processor with SVE
    // runs the NEON variant, which every such processor has too.
    return N_NEON::processChunks (reverb, left, right, numSamples);
#else
    return RoomReverb::Chunks<Here>::process (reverb, left, right, numSamples);
#endif
}
} // namespace HWY_NAMESPACE
} // namespace roomreverb
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace roomreverb
{
HWY_EXPORT (processChunks);

int dispatchedChunks (RoomReverb& reverb, float* left, float* right, int numSamples) noexcept
{
    return HWY_DYNAMIC_DISPATCH (processChunks) (reverb, left, right, numSamples);
}
} // namespace roomreverb

namespace
{
constexpr short combTunings[RoomReverb::numCombs] = { 1116, 1188, 1277, 1356, 1422, 1491, 1557, 1617 }; // samples at 44.1 kHz
constexpr short allPassTunings[RoomReverb::numAllPasses] = { 556, 441, 341, 225 };                        // samples at 44.1 kHz
constexpr int stereoSpread = 23;                                                                          // samples at 44.1 kHz
constexpr double glideSeconds = 0.01;

// Pushes a value through a float addition and back: values too small to show
// beside 0.1 become 0, so the filters' states never turn denormal.
inline float flushTiny (float x) noexcept
{
    x += 0.1f;
    x -= 0.1f;
    return x;
}
} // namespace

RoomReverb::RoomReverb()
{
    setSettings (ReverbSettings {});
    prepare (44100.0);
}

void RoomReverb::prepare (double newSampleRate)
{
    const double sampleRate = usableSampleRate (newSampleRate); // Hz
    const int rate = static_cast<int> (sampleRate);
    int combSizes[2][numCombs];
    int allPassSizes[2][numAllPasses];
    size_t total = 0;
    for (int side = 0; side < 2; ++side)
    {
        const int spread = side * stereoSpread;
        for (int i = 0; i < numCombs; ++i)
            total += (size_t) (combSizes[side][i] = std::max (1, (rate * (combTunings[i] + spread)) / 44100));
        for (int i = 0; i < numAllPasses; ++i)
            total += (size_t) (allPassSizes[side][i] = std::max (1, (rate * (allPassTunings[i] + spread)) / 44100));
    }

    storage.assign (total, 0.0f);
    float* next = storage.data();
    auto place = [&next] (Line& line, int size) {
        line = { next, size, 0 };
        next += size;
    };
    for (int side = 0; side < 2; ++side)
    {
        for (int i = 0; i < numCombs; ++i)
            place (combs[(size_t) side][(size_t) i].line, combSizes[side][i]);
        for (int i = 0; i < numAllPasses; ++i)
            place (allPasses[(size_t) side][(size_t) i].line, allPassSizes[side][i]);
    }
    reset();

    chunked = true;
    for (int side = 0; side < 2; ++side)
    {
        for (int i = 0; i < numCombs; ++i)
            chunked = chunked && combSizes[side][i] >= chunkLength;
        for (int i = 0; i < numAllPasses; ++i)
            chunked = chunked && allPassSizes[side][i] >= chunkLength;
    }

    const int glideLength = static_cast<int> (std::floor (glideSeconds * sampleRate));
    for (auto* glide : { &damping, &feedback, &dryGain, &wetGain1, &wetGain2 })
        glide->setLength (glideLength);
}

void RoomReverb::reset() noexcept
{
    std::fill (storage.begin(), storage.end(), 0.0f);
    for (auto& side : combs)
        for (auto& comb : side)
            comb.last = 0.0f;
}

void RoomReverb::setSettings (const ReverbSettings& settings) noexcept
{
    const float wet = settings.wetLevel * 3.0f;
    dryGain.setTarget (settings.dryLevel * 2.0f);
    wetGain1.setTarget (0.5f * wet * (1.0f + settings.width));
    wetGain2.setTarget (0.5f * wet * (1.0f - settings.width));
    damping.setTarget (settings.damping * 0.4f);
    feedback.setTarget (settings.roomSize * 0.28f + 0.7f);
}

void RoomReverb::process (std::span<float* const> channels, int numSamples, const Settings& settings) noexcept
{
    setSettings (ReverbSettings::forAmount (settings.reverb));
    if (numSamples <= 0)
        return;
    if (channels.size() == 1)
        processMono (channels[0], numSamples);
    else if (channels.size() == 2)
        processStereo (channels[0], channels[1], numSamples);
}

void RoomReverb::processStereo (float* left, float* right, int numSamples) noexcept
{
    for (int i = roomreverb::dispatchedChunks (*this, left, right, numSamples); i < numSamples; ++i)
    {
        const float input = (left[i] + right[i]) * inputGain;
        float outL = 0.0f, outR = 0.0f;
        const float damp = damping.next();
        const float fb = feedback.next();

        for (int j = 0; j < numCombs; ++j)
        {
            outL += combs[0][(size_t) j].process (input, damp, fb);
            outR += combs[1][(size_t) j].process (input, damp, fb);
        }
        for (int j = 0; j < numAllPasses; ++j)
        {
            outL = allPasses[0][(size_t) j].process (outL);
            outR = allPasses[1][(size_t) j].process (outR);
        }

        const float dry = dryGain.next();
        const float wet1 = wetGain1.next();
        const float wet2 = wetGain2.next();
        left[i] = outL * wet1 + outR * wet2 + left[i] * dry;
        right[i] = outR * wet1 + outL * wet2 + right[i] * dry;
    }
}

void RoomReverb::processMono (float* samples, int numSamples) noexcept
{
    for (int i = roomreverb::dispatchedChunks (*this, samples, nullptr, numSamples); i < numSamples; ++i)
    {
        const float input = samples[i] * inputGain;
        float out = 0.0f;
        const float damp = damping.next();
        const float fb = feedback.next();

        for (int j = 0; j < numCombs; ++j)
            out += combs[0][(size_t) j].process (input, damp, fb);
        for (int j = 0; j < numAllPasses; ++j)
            out = allPasses[0][(size_t) j].process (out);

        const float dry = dryGain.next();
        const float wet1 = wetGain1.next(); // the other side's gain stands still in mono
        samples[i] = out * wet1 + samples[i] * dry;
    }
}

float RoomReverb::Comb::process (float input, float damp, float feedbackLevel) noexcept
{
    float& slot = line.samples[line.index];
    const float output = slot;
    last = flushTiny ((output * (1.0f - damp)) + (last * damp));
    slot = flushTiny (input + (last * feedbackLevel));
    line.advance();
    return output;
}

float RoomReverb::AllPass::process (float input) noexcept
{
    float& slot = line.samples[line.index];
    const float buffered = slot;
    slot = flushTiny (input + (buffered * 0.5f));
    line.advance();
    return buffered - input;
}

void RoomReverb::nextGains (ChunkGains& gains, bool stereo) noexcept
{
    for (int t = 0; t < chunkLength; ++t)
    {
        gains.damp[t] = damping.next();
        gains.feedback[t] = feedback.next();
        gains.dry[t] = dryGain.next();
        gains.wet1[t] = wetGain1.next();
        // In mono the other side's gain stands still.
        gains.wet2[t] = stereo ? wetGain2.next() : 0.0f;
    }
}

void RoomReverb::Glide::setLength (int samples) noexcept
{
    length = samples;
    current = target;
    countdown = 0;
}

void RoomReverb::Glide::setTarget (float newTarget) noexcept
{
    if (newTarget == target)
        return;

    if (length <= 0)
    {
        current = target = newTarget;
        countdown = 0;
        return;
    }

    target = newTarget;
    countdown = length;
    step = (target - current) / static_cast<float> (countdown);
}

float RoomReverb::Glide::next() noexcept
{
    if (countdown <= 0)
        return target;

    --countdown;
    current = countdown > 0 ? current + step : target;
    return current;
}
#endif
