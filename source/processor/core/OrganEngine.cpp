/*
 * Runs the sound. prepare must come first: it settles on a usable rate, sizes every stage for it
 * and reseeds the random source. handleMidi decodes one message, updates the state kept across
 * calls (mod wheel and expression), starts or releases notes, and passes back any parameter change
 * from MidiControllerMap. render then fills a sample span one pass at a time. The chain runs from
 * the active generator through optional drive, output gain, the rotary stage and the smoothed
 * focus gain, and the result is added into the channels.
 */
#include "OrganEngine.h"

#include "ChannelMessage.h"
#include "SampleRate.h"

#include <algorithm>

namespace
{
// A pass never exceeds what the drive stage accepts, so each pass fits its scratch arrays and
// every stage in one call.
constexpr int maxPass = DriveStage::maxPass; // samples per pass of the scratch arrays

TonewheelGenerator::Settings tonewheelSettingsOf (const BlockSettings& s) noexcept
{
    return { .drawbars = s.drawbars,
             .chorus = s.chorus,
             .scannerMode = TonewheelGenerator::scannerModeFor (s.chorus),
             .percussion = s.percussion,
             .percHarmonic = s.percHarmonic,
             .percFast = s.percFast,
             .percSoft = s.percSoft,
             .keyClick = s.keyClick,
             .paradiseMod = s.paradiseMod };
}

OrganVoicePool::Settings voiceSettingsOf (const BlockSettings& s, float modWheel) noexcept
{
    return { .organType = s.organType,
             .drawbars = s.drawbars,
             .chorus = s.chorus,
             .modWheel = modWheel,
             .attackStep = s.voiceAttackStep,
             .releaseStep = s.voiceReleaseStep };
}
} // namespace

void OrganEngine::prepare (double newSampleRate)
{
    sampleRate = usableSampleRate (newSampleRate);
    // The draws restart from the stored seed at each prepare, so a fixed seed repeats the same
    // sequence after every prepare.
    ownRandom.setSeed (seed);
    voicePool.prepare (sampleRate);
    leslie.prepare (sampleRate);
    tonewheels.prepare (sampleRate);
    drive.prepare (sampleRate);
    output.prepare (sampleRate);
    reverb.prepare (sampleRate);
}

void OrganEngine::setRandomSeed (std::int64_t newSeed) noexcept
{
    seed = newSeed;
    // The seed is also kept so that later prepare calls restart from it.
    ownRandom.setSeed (newSeed);
}

void OrganEngine::setMathMode (MathMode mode) noexcept
{
    tonewheels.setMathMode (mode);
    voicePool.setMathMode (mode);
    drive.setMathMode (mode);
    output.setMathMode (mode);
    leslie.setMathMode (mode);
}

std::optional<ParameterChange> OrganEngine::handleMidi (const unsigned char* data, int size, const BlockSettings& settings)
{
    ChannelMessage message;
    if (! ChannelMessage::decode (data, size, message))
        return std::nullopt;

    const int note = message.number;
    switch (message.kind)
    {
        case ChannelMessage::controller:
            // These controllers still go through parameterChangeFor below. Controller 1 can move
            // leslieSpeed as well, but only for B3; 11, 120 and 123 map to no parameter there.
            if (message.number == 1)
                modWheel = static_cast<float> (message.value) / 127.0f;
            else if (message.number == 11)
                expression = static_cast<float> (message.value) / 127.0f;
            else if (message.number == 120 || message.number == 123)
            {
                tonewheels.allNotesOff();
                voicePool.reset();
            }
            return MidiControllerMap::parameterChangeFor (message, settings.organType);

        case ChannelMessage::noteOn:
            if (message.value != 0)
            {
                // Velocity 100 becomes 100 / 127 ≈ 0.79.
                const float velocity = static_cast<float> (message.value) * (1.0f / 127.0f);
                if (settings.organType == OrganType::b3)
                    tonewheels.noteOn (note, velocity);
                // The voice pool gets every note-on, whatever the type; the tonewheels get it only
                // for B3.
                voicePool.startVoice (note, velocity, settings.percussion);
                return std::nullopt;
            }
            // A note-on with velocity 0 drops through to the shared note-off code below.
            break; // velocity 0: a note-off

        case ChannelMessage::noteOff:
            break;
    }

    // A note-off reaches both engines whatever the organ type: a key pressed
    // before a change of type must still be released after it. An engine that
    // does not hold the key ignores it.
    tonewheels.noteOff (note);
    voicePool.releaseVoices (note);
    return std::nullopt;
}

void OrganEngine::render (const BlockSettings& settings, float* const* channels, int numChannels, int start, int end,
                          const StageTaps& taps)
{
    // An empty or reversed span writes nothing and advances no stage.
    if (start >= end)
        return;

    // Channels beyond the second are ignored. With none at all, the stages still run but nothing
    // is written.
    float* left = numChannels > 0 ? channels[0] : nullptr;
    float* right = numChannels > 1 ? channels[1] : nullptr;
    const auto tonewheelSettings = tonewheelSettingsOf (settings);
    const auto voiceSettings = voiceSettingsOf (settings, modWheel);

    // Stage by stage, a pass of samples at a time: each stage keeps its own
    // per-sample order, and none reads another's later samples, so where the
    // passes begin and end changes nothing in the sound.
    alignas (64) float mono[maxPass];
    alignas (64) float sideLeft[maxPass];
    alignas (64) float sideRight[maxPass];
    alignas (64) float gain[maxPass];

    for (int pass = start; pass < end; pass += maxPass)
    {
        // A span of two and a half passes runs as two full passes and a half one.
        const int count = std::min (maxPass, end - pass);

        // Only the generator of the current type runs, so the other one's state does not advance
        // during this pass.
        if (settings.organType == OrganType::b3)
            tonewheels.process ({ mono, (size_t) count }, tonewheelSettings);
        else
            voicePool.process ({ mono, (size_t) count }, voiceSettings);
        // Taps are written at the pass's offset, so a tap buffer must hold at least end samples.
        if (taps.engine != nullptr)
            std::copy (mono, mono + count, taps.engine + pass);

        // The drive stage is skipped entirely when drive is at or below 0.01, which is 1 on the
        // 0-to-100 scale.
        if (settings.drive > 0.01f)
            drive.process ({ mono, (size_t) count },
                          { .drive = settings.drive, .driveType = settings.driveType, .makeupGain = settings.driveMakeup });
        output.process ({ mono, (size_t) count }, { .volume = settings.volume, .expression = expression });
        if (taps.saturated != nullptr)
            std::copy (mono, mono + count, taps.saturated + pass);

        leslie.process ({ mono, (size_t) count }, sideLeft, sideRight,
                        { .leslieSpeed = settings.leslieSpeed,
                          .hornTargetSpeed = settings.hornTargetSpeed,
                          .drumTargetSpeed = settings.drumTargetSpeed });

        // A gain that has reached its target stays there exactly (each step adds
        // 0), so the chain of steps, one after another, is skipped.
        if (focusGain == settings.focusGainTarget)
        {
            std::fill (gain, gain + count, focusGain);
        }
        else
        {
            for (int i = 0; i < count; ++i)
            {
                // Each sample closes 0.1 % of the remaining gap, so after 1000 samples about 63 %
                // of a step from 0 to 1 has been covered.
                focusGain = focusGain + (settings.focusGainTarget - focusGain) * 0.001f;
                gain[i] = focusGain;
            }
        }

        if (right != nullptr)
        {
            for (int i = 0; i < count; ++i)
            {
                // The output is added, not assigned; processBlock clears the buffer first, so the
                // block starts from silence.
                left[pass + i] += sideLeft[i] * gain[i];
                right[pass + i] += sideRight[i] * gain[i];
            }
        }
        else if (left != nullptr)
        {
            for (int i = 0; i < count; ++i)
                left[pass + i] += (sideLeft[i] * gain[i] + sideRight[i] * gain[i]) * 0.5f;
        }
    }
}
