/*
 * Note handling and both render paths of the organ. Note events go through the key contacts and
 * mark the key mix and the heard wheels stale. Before each wheel pass, prepareMix works out again
 * which wheels the sounding keys can hear, but only when keys, drawbar steps or percussion
 * switches have changed, so the bank advances just those wheels. process takes chunks of up to 256
 * samples: drift for the whole chunk, then bank, key mix and scanner per wheel pass, then the
 * output stage over the chunk. renderSample runs the same stages one sample at a time.
 */
#include "TonewheelGenerator.h"

#include "SampleRate.h"

#include <hwy/base.h>

#include <algorithm>

void TonewheelGenerator::prepare (double newSampleRate)
{
    sampleRate = usableSampleRate (newSampleRate);
    // Every unit is rebuilt at the stored rate, so reset alone restarts at the rate last prepared.
    reset();
}

void TonewheelGenerator::reset() noexcept
{
    bank.prepare (sampleRate, mathMode);
    drift.prepare (sampleRate);
    contacts.prepare (sampleRate);
    percussion.reset();
    mix.markStale();
    scanner.prepare (sampleRate);
    outputStage.prepare (sampleRate);
    heardStale = true;
}

void TonewheelGenerator::keysChanged() noexcept
{
    mix.markStale();
    heardStale = true;
}

void TonewheelGenerator::noteOn (int note, float velocity)
{
    if (note < lowestNote || note > highestNote)
        return;

    const int k = note - lowestNote;
    // Read before contacts.noteOn so the new key does not count itself; percussion.trigger is told
    // whether another key was already down.
    const bool anyKeyHeld = contacts.anyKeyHeld();
    contacts.noteOn (k, velocity);
    keysChanged();

    // Single trigger: only the first key of a phrase takes the percussion.
    auto& key = contacts.keys[(size_t) k];
    key.percussionTriggered = percussion.trigger (anyKeyHeld);
    key.percussionLevel = key.percussionTriggered ? 1.0f : 0.0f;
}

void TonewheelGenerator::noteOff (int note)
{
    if (note < lowestNote || note > highestNote)
        return;

    // The heard wheels are not marked stale here; once mixing changes the active keys, the mix
    // paths set heardStale.
    if (contacts.noteOff (note - lowestNote))
        mix.markStale();
}

void TonewheelGenerator::allNotesOff()
{
    contacts.allNotesOff();
    keysChanged();
}

float TonewheelGenerator::renderSample (const Settings& settings) noexcept
{
    return processOutputStage (processScanner (renderKeys (settings), settings));
}

float TonewheelGenerator::renderKeys (const Settings& settings) noexcept
{
    float pitchFactor;
    drift.process ({ &pitchFactor, 1 }, mathMode);
    prepareMix (settings);
    bank.process (&pitchFactor, 1, mathMode);

    // Mixing can change the active keys; when it does, the next prepareMix works the heard wheels
    // out again.
    const auto before = contacts.activeKeys;
    const float out = mix.mixSample (mixKeys(), bank.row (0), switchesOf (settings));
    if (contacts.activeKeys != before)
        heardStale = true;
    return out;
}

void TonewheelGenerator::prepareMix (const Settings& settings) noexcept
{
    mix.setDrawbars (settings.drawbars);

    const int* steps = mix.steps();
    // Nothing that decides the heard wheels has changed since they were last worked out, so the
    // bank keeps its set.
    if (! heardStale && std::equal (steps, steps + numDrawbars, heardSteps) && settings.percussion == heardPercussion
        && settings.percHarmonic == heardPercHarmonic)
        return;

    WheelSet heard;
    // Visits each set bit of activeKeys, lowest first: m &= m - 1 clears that bit, and the count
    // of zero bits below it is the key index. For example, 0b1010 visits keys 1 and then 3.
    for (std::uint64_t m = contacts.activeKeys; m != 0; m &= m - 1)
        addHeardWheels (heard, hwy::Num0BitsBelowLS1Bit_Nonzero64 (m), settings);
    bank.setHeard (heard);

    std::copy (steps, steps + numDrawbars, heardSteps);
    heardPercussion = settings.percussion;
    heardPercHarmonic = settings.percHarmonic;
    heardStale = false;
}

void TonewheelGenerator::addHeardWheels (WheelSet& heard, int k, const Settings& settings) const noexcept
{
    // Every pulled drawbar, whether or not its contact has closed yet.
    const int* steps = mix.steps();
    for (int j = 0; j < numDrawbars; ++j)
        if (steps[j] > 0)
            heard.add (wheelIndexFor (k, j));

    if (settings.percussion && contacts.keys[(size_t) k].percussionTriggered)
        heard.add (percussionWheelIndexFor (k, settings.percHarmonic));
}

void TonewheelGenerator::advanceWheels (float pitchFactor)
{
    bank.processEveryWheel (pitchFactor, mathMode);
}

void TonewheelGenerator::process (std::span<float> out, const Settings& settings) noexcept
{
    constexpr int wheelPass = WheelBank::wheelPass;
    constexpr int maxPass = 256; // samples per pass of the scratch arrays
    alignas (64) float pitchFactor[maxPass];
    const auto switches = switchesOf (settings);
    const auto scannerSettings = scannerSettingsOf (settings);
    const int n = static_cast<int> (out.size());

    for (int start = 0; start < n; start += maxPass)
    {
        const int count = std::min (maxPass, n - start);
        // One pitch factor per sample for the whole chunk; each wheel pass then reads its own
        // slice of them.
        drift.process ({ pitchFactor, (size_t) count }, mathMode);

        for (int first = 0; first < count; first += wheelPass)
        {
            const int length = std::min (wheelPass, count - first);
            // Called again for every wheel pass, because the previous pass's mixing may have set
            // heardStale.
            prepareMix (settings);
            bank.process (pitchFactor + first, length, mathMode);

            const auto keyMix = out.subspan ((size_t) (start + first), (size_t) length);
            mixPass (keyMix.data(), length, switches);
            scanner.process (keyMix, scannerSettings);
        }

        // The output stage runs once per chunk, after the scanner has filled the chunk, so its
        // tangents are worked out many at a time.
        outputStage.process (out.subspan ((size_t) start, (size_t) count), mathMode);
    }
}

void TonewheelGenerator::mixPass (float* keyMix, int length, const KeyMix::Switches& switches) noexcept
{
    // When mixSettled returns true it has already filled keyMix for the whole pass; otherwise each
    // sample is mixed from its own bank row.
    if (mix.mixSettled (mixKeys(), bank, keyMix, length, switches))
        return;

    const auto before = contacts.activeKeys;
    for (int t = 0; t < length; ++t)
        keyMix[t] = mix.mixSample (mixKeys(), bank.row (t), switches);
    if (contacts.activeKeys != before)
        heardStale = true;
}
