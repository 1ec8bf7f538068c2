// The key mix. The settled loop's arithmetic (settledTotalsWith) is compiled
// once per instruction set; the SIMD library picks the widest this processor runs.

#undef HWY_TARGET_INCLUDE
// The foreach_target header compiles this file once per instruction set Highway targets: the code
// between HWY_BEFORE_NAMESPACE and HWY_AFTER_NAMESPACE is built once for each target, and the
// HWY_ONCE section is built only once.
#define HWY_TARGET_INCLUDE "KeyMix.cpp"
#include <hwy/foreach_target.h> // IWYU pragma: keep
#include <hwy/highway.h>

#include "KeyMix.h"

#include <algorithm>
#include <cstring>

HWY_BEFORE_NAMESPACE();
namespace keymix
{
namespace HWY_NAMESPACE
{
// Names this instruction set's variant of KeyMix::settledTotalsWith.
struct Here
{
};
} // namespace HWY_NAMESPACE
} // namespace keymix

// Because Here lives in the per-target namespace, each compiled copy defines its own
// specialization. It zeroes the whole pass, then adds each active key's weighted sum for samples 0
// to count - 1.
template <>
void KeyMix::settledTotalsWith<keymix::HWY_NAMESPACE::Here> (const SettledPass& pass, KeyContacts& contacts, const WheelBank& bank,
                                                             float* total) noexcept
{
    namespace hn = hwy::HWY_NAMESPACE;
    constexpr int wheelPass = WheelBank::wheelPass;

    // Each key's drawbar sum a register of samples at a time, kept there
    // while the drawbars are added in order.
    const hn::ScalableTag<float> df;
    // The number of floats per register depends on the target being compiled, so the drawbar loop
    // steps by this amount rather than by a fixed width.
    const int lanes = static_cast<int> (hn::Lanes (df));
    const int count = pass.count;
    const int numPulled = registration.numPulled;
    HWY_ALIGN float keySum[wheelPass];
    HWY_ALIGN float envelope[wheelPass];
    HWY_ALIGN float percussionLevel[wheelPass];
    std::fill (total, total + wheelPass, 0.0f);

    // Visits the set bits of activeKeys from the lowest key up, and m &= m - 1 clears the bit just
    // taken. For example, 0b1010 visits key 1, then key 3.
    for (std::uint64_t m = contacts.activeKeys; m != 0; m &= m - 1)
    {
        const int k = hwy::Num0BitsBelowLS1Bit_Nonzero64 (m);
        auto& key = contacts.keys[(size_t) k];
        const int slot = slotOfKey[k];

        // A held key at full level stays there: each step gives exactly 1, so
        // the chain of steps, one after another, is skipped.
        const bool full = ! key.released && key.envelope >= 1.0f;
        float e = key.envelope;
        // A full key skips this loop, so envelope[] is left unfilled for it; the weighting at the
        // end then uses 1.0f in its place.
        for (int t = 0; t < count && ! full; ++t)
        {
            e = envelopeStep (e, key.released, pass.attackIncrement, pass.releaseDecrement);
            envelope[t] = e;
        }
        // Stores the envelope as it stands after count steps, so the next pass or mixSample
        // carries on from the last sample.
        key.envelope = full ? 1.0f : e;

        // Adds the pulled drawbars in p order for each lane, the same order as mixSample's
        // drawbarSum. Each sample therefore gets the same multiply and add sequence as the scalar
        // loop.
        for (int t = 0; t < count; t += lanes)
        {
            auto sum = hn::Zero (df);
            for (int p = 0; p < numPulled; ++p)
                sum = hn::Add (sum, hn::Mul (hn::Set (df, slotGain[slot][p]), hn::LoadU (df, bank.column (slotWheel[slot][p]) + t)));
            hn::Store (sum, df, keySum + t);
        }

        // The per-sample levels are worked out first, so the decay chain stays serial while the
        // term loop below only reads them.
        if (pass.switches.percussion && key.percussionTriggered && Percussion::sounds (key.percussionLevel))
        {
            // The level falls on every sample it sounds, and the term stops once it no longer does.
            float level = key.percussionLevel;
            for (int t = 0; t < count; ++t)
            {
                const bool sounding = Percussion::sounds (level);
                // Once the level stops sounding it is no longer decayed, and the remaining samples
                // get 0. This matches mixSample, which decays only while the level sounds.
                percussionLevel[t] = sounding ? level : 0.0f;
                if (sounding)
                    level = Percussion::decayed (level, pass.percussionRate, pass.interval);
            }
            key.percussionLevel = level;

            const float* HWY_RESTRICT wheel = bank.column (tonewheel::percussionWheelIndexFor (k, pass.switches.percHarmonic));
            for (int t = 0; t < count; ++t)
            {
                const float term = Percussion::term (percussionLevel[t], wheel[t], pass.switches.percSoft);
                // Samples whose level was zeroed keep the drawbar sum unchanged, rather than
                // having a term added.
                keySum[t] = percussionLevel[t] > 0.0f ? keySum[t] + term : keySum[t];
            }
        }

        const float velocity = key.velocity;
        if (full)
            for (int t = 0; t < count; ++t)
                total[t] += weighted (keySum[t], 1.0f, velocity);
        else
            for (int t = 0; t < count; ++t)
                total[t] += weighted (keySum[t], envelope[t], velocity);
    }
}

namespace keymix
{
namespace HWY_NAMESPACE
{
// This is the per-target function that HWY_EXPORT gathers into its dispatch table. It simply
// forwards to this target's specialization.
void settledTotals (KeyMix& mix, const KeyMix::SettledPass& pass, KeyContacts& contacts, const WheelBank& bank, float* total)
{
    mix.settledTotalsWith<Here> (pass, contacts, bank, total);
}
} // namespace HWY_NAMESPACE
} // namespace keymix
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace keymix
{
// HWY_EXPORT builds the table of every compiled settledTotals. HWY_DYNAMIC_DISPATCH below calls
// the entry for the best target the running processor supports.
HWY_EXPORT (settledTotals);

void dispatchedTotals (KeyMix& mix, const KeyMix::SettledPass& pass, KeyContacts& contacts, const WheelBank& bank, float* total) noexcept
{
    HWY_DYNAMIC_DISPATCH (settledTotals) (mix, pass, contacts, bank, total);
}
} // namespace keymix

using namespace tonewheel;

void KeyMix::setDrawbars (const DrawbarLevels& levels) noexcept
{
    // Unchanged levels, compared byte for byte, return early. The first call always works the
    // values out, because valid starts false. Nothing is marked stale here: mixSample and
    // mixSettled notice changed steps by comparing them with builtSteps.
    if (registration.valid && std::memcmp (&levels, &registration.levels, sizeof levels) == 0)
        return;

    registration.levels = levels;
    registration.valid = true;
    registration.numPulled = 0;
    registration.pulledMask = 0;
    for (int j = 0; j < numDrawbars; ++j)
    {
        registration.steps[j] = drawbarStepFor (levels[(size_t) j]);
        if (registration.steps[j] > 0)
        {
            // Drawbars are listed in ascending index, so pulled[] and every slot row keep that
            // order.
            registration.pulled[registration.numPulled++] = j;
            registration.pulledMask |= 1u << j;
        }
    }
}

// The rebuild runs in two passes. The first counts how many closed contacts of active keys reach
// each wheel. The second gives each active key a slot in ascending key order and scales its gains
// by that count.
void KeyMix::rebuild (const KeyContacts& contacts) noexcept
{
    const int* pulled = registration.pulled;
    const int numPulled = registration.numPulled;

    // Wheels connected through more than one closed contact are shared, and scaled down.
    std::array<int, numWheels> wheelUsage {}; // closed contacts of sounding keys on each wheel
    for (std::uint64_t m = contacts.activeKeys; m != 0; m &= m - 1)
    {
        const int k = hwy::Num0BitsBelowLS1Bit_Nonzero64 (m);
        for (int p = 0; p < numPulled; ++p)
            wheelUsage[(size_t) wheelIndexFor (k, pulled[p])] += (contacts.closed[(size_t) k] >> pulled[p]) & 1;
    }

    // A wheel used once keeps its gain exactly (scale 1).
    numSlots = 0;
    for (std::uint64_t m = contacts.activeKeys; m != 0; m &= m - 1, ++numSlots)
    {
        const int k = hwy::Num0BitsBelowLS1Bit_Nonzero64 (m);
        slotOfKey[k] = numSlots;
        for (int p = 0; p < numPulled; ++p)
        {
            const int wheel = wheelIndexFor (k, pulled[p]);
            slotWheel[numSlots][p] = wheel;
            slotGain[numSlots][p] = drawbarGains[registration.steps[pulled[p]]] * shareScale (wheelUsage[(size_t) wheel]);
        }
    }

    // Recording the steps the slots were built for lets a later change in steps be caught by the
    // std::equal checks.
    std::copy (registration.steps, registration.steps + numDrawbars, std::begin (builtSteps));
    stale = false;
}

float KeyMix::mixSample (const Keys& keys, const float* wheelOut, const Switches& switches) noexcept
{
    auto& contacts = keys.contacts;
    const float interval = keys.interval;
    const int numPulled = registration.numPulled;

    bool anyKeyHeld = false;
    for (std::uint64_t m = contacts.activeKeys; m != 0; m &= m - 1)
        anyKeyHeld = anyKeyHeld || ! contacts.keys[(size_t) hwy::Num0BitsBelowLS1Bit_Nonzero64 (m)].released;

    // The percussion is rearmed on every sample in which no key is held. This includes samples
    // with no active keys at all, since the check comes before the early return.
    if (! anyKeyHeld)
        keys.percussion.rearm (interval);

    if (contacts.activeKeys == 0)
        return 0.0f;

    if (stale || ! std::equal (registration.steps, registration.steps + numDrawbars, builtSteps))
        rebuild (contacts);

    // For example, at 48 kHz the interval is 1/48000, so attackIncrement is 1/240: 240 samples to
    // reach full level.
    const float attackIncrement = interval / 0.005f;  // 5 ms from 0 to full
    const float releaseDecrement = interval / 0.025f; // 25 ms from full to 0
    const bool clickOn = switches.keyClick > 0.01f;
    const float percussionRate = Percussion::rate (switches.percFast);

    // Every sounding key's drawbar sum, in drawbar order. A settled key sounds
    // exactly this sum. The keys' sums are independent, so the processor overlaps them.
    float drawbarSum[numKeys];
    for (int slot = 0; slot < numSlots; ++slot)
    {
        float sum = 0.0f;
        for (int p = 0; p < numPulled; ++p)
            sum += slotGain[slot][p] * wheelOut[slotWheel[slot][p]];
        drawbarSum[slot] = sum;
    }

    float total = 0.0f;

    for (std::uint64_t m = contacts.activeKeys; m != 0; m &= m - 1)
    {
        const int k = hwy::Num0BitsBelowLS1Bit_Nonzero64 (m);
        auto& key = contacts.keys[(size_t) k];

        // The envelope moves first. A released key that reaches 0 or below is dropped before it
        // adds anything, and its bit is cleared. Marking the mix stale makes the next sample
        // rebuild the slots and the share scaling without it.
        key.envelope = envelopeStep (key.envelope, key.released, attackIncrement, releaseDecrement);
        if (key.released && key.envelope <= 0.0f)
        {
            key.active = false;
            contacts.activeKeys &= ~(std::uint64_t { 1 } << k);
            stale = true;
            continue;
        }

        const int slot = slotOfKey[k];
        float keySum;
        // Quiet contacts reuse the precomputed slot sum. Otherwise contactSum mixes contact by
        // contact, and a reported change marks the slots stale for the next sample.
        if (contacts.contactsQuiet (k, registration.pulledMask, clickOn))
        {
            keySum = drawbarSum[slot];
        }
        else
        {
            bool contactsChanged = false;
            keySum = contacts.contactSum (k, registration.pulled, numPulled, slotGain[slot], slotWheel[slot], wheelOut, switches.keyClick,
                                          contactsChanged);
            stale = stale || contactsChanged;
        }

        if (switches.percussion && key.percussionTriggered && Percussion::sounds (key.percussionLevel))
        {
            keySum += Percussion::term (key.percussionLevel, wheelOut[percussionWheelIndexFor (k, switches.percHarmonic)], switches.percSoft);
            key.percussionLevel = Percussion::decayed (key.percussionLevel, percussionRate, interval);
        }

        keySum = contacts.withReleaseClick (k, keySum, switches.keyClick, keys.mode);
        total += weighted (keySum, key.envelope, key.velocity);
    }

    return total * 0.08f;
}

bool KeyMix::mixSettled (const Keys& keys, const WheelBank& bank, float* mix, int count, const Switches& switches) noexcept
{
    auto& contacts = keys.contacts;
    const float interval = keys.interval;
    const float attackIncrement = interval / 0.005f;  // 5 ms from 0 to full
    const float releaseDecrement = interval / 0.025f; // 25 ms from full to 0
    const bool clickOn = switches.keyClick > 0.01f;

    // Every check returns before any state changes, so a false result leaves the caller free to
    // run mixSample sample by sample instead.
    if (contacts.activeKeys == 0 || stale || ! std::equal (registration.steps, registration.steps + numDrawbars, builtSteps))
        return false;

    bool anyKeyHeld = false;
    for (std::uint64_t m = contacts.activeKeys; m != 0; m &= m - 1)
    {
        const int k = hwy::Num0BitsBelowLS1Bit_Nonzero64 (m);
        const auto& key = contacts.keys[(size_t) k];
        if (! contacts.settled (k, registration.pulledMask, clickOn))
            return false;
        // One decrement to spare covers the rounding of the running subtraction.
        if (key.released && ! (key.envelope > releaseDecrement * static_cast<float> (count + 1)))
            return false;
        anyKeyHeld = anyKeyHeld || ! key.released;
    }

    // Rearming once per sample reproduces the count calls mixSample would have made.
    if (! anyKeyHeld)
        for (int t = 0; t < count; ++t)
            keys.percussion.rearm (interval);

    const SettledPass pass { .count = count,
                             .switches = switches,
                             .percussionRate = Percussion::rate (switches.percFast),
                             .interval = interval,
                             .attackIncrement = attackIncrement,
                             .releaseDecrement = releaseDecrement };
    // The buffer is sized for a full pass and aligned for the vector stores; the dispatched
    // arithmetic fills its first count entries.
    alignas (64) float total[WheelBank::wheelPass];
    keymix::dispatchedTotals (*this, pass, contacts, bank, total);

    // The same 0.08 gain mixSample applies to its total is applied here to each sample.
    for (int t = 0; t < count; ++t)
        mix[t] = total[t] * 0.08f;
    return true;
}
#endif
