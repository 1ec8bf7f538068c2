#pragma once

#include "BlockSettings.h"
#include "DriveStage.h"
#include "LeslieSimulator.h"
#include "LinearCongruentialRandom.h"
#include "MidiControllerMap.h"
#include "OrganVoicePool.h"
#include "OutputStage.h"
#include "RandomSource.h"
#include "RoomReverb.h"
#include "SineKernel.h"
#include "TonewheelGenerator.h"

#include <algorithm>
#include <concepts>
#include <cstdint>
#include <optional>

// Where the organ engine's stages' own outputs are copied as well, for tests
// that look inside the chain: each a block long, written at the channels' indices.
struct OrganStageTaps
{
    float* engine = nullptr;    // raw engine sample
    float* saturated = nullptr; // after drive and output saturation
};

// The whole instrument as one object: the tone-wheel generator and the voice
// pool, then drive, output saturation, rotary speaker and focus gain, and the
// room reverb over the whole block, and the meaning of every MIDI message.
// The plug-in, the tests, the benchmarks and the render comparisons all play
// through this one object.
//
// A block is one call of process: the block's settings (read once, before the
// block), its MIDI events, each acting at the sample it is stamped with, and
// the output channels. prepare sizes the reverb's lines and may allocate;
// process never allocates, locks or calls the system.
class OrganEngine
{
public:
    // The voice organs draw their random numbers from the engine's own
    // generator, which every prepare starts again from its seed, so that the
    // same performance renders the same sound every time.
    OrganEngine() noexcept : voicePool (ownRandom) {}

    // For tests that supply the draws: `randomSource` must outlive the engine.
    explicit OrganEngine (RandomSource& randomSource) noexcept : voicePool (randomSource) {}

    OrganEngine (const OrganEngine&) = delete;
    OrganEngine& operator= (const OrganEngine&) = delete;

    // Takes the rate (Hz; a rate no host can mean plays as 44.1 kHz), silences
    // every key and voice, clears the rotary speaker's and the reverb's lines
    // and starts the random draws again from the seed. The rotors, the
    // modulation wheel, expression and the focus gain run on. Not for the
    // audio thread: the reverb's lines are sized here.
    void prepare (double newSampleRate);

    // The seed of the engine's own random draws, from now and at every prepare.
    void setRandomSeed (std::int64_t seed) noexcept;

    double getSampleRate() const noexcept { return sampleRate; }

    using StageTaps = OrganStageTaps;

    // One block of numSamples. Events is any sequence of objects with the
    // fields `data` (the MIDI bytes), `numBytes` and `samplePosition`, in time
    // order, as a plug-in host's MIDI buffer yields them. An event acts from
    // the sample it is stamped with: events before the block act at its
    // start, events past its end after its last sample. The chain's output is
    // added into channels 0 and 1 (the left and right of the rotary speaker),
    // or into channel 0 as their average when there is one channel, and the
    // reverb then runs over them in place (stereo, or mono for one channel);
    // with more than two channels it is left out and further channels are
    // left as they are. The taps see the chain before the reverb.
    //
    // Controllers that move parameters (MidiControllerMap) call
    // onParameterChange (a ParameterChange) at once; the settings of this
    // block do not change, so the caller's parameters act from the next one.
    template <class Events, std::invocable<const ParameterChange&> OnParameterChange>
    void process (const BlockSettings& settings, const Events& events, float* const* channels, int numChannels, int numSamples,
                  OnParameterChange&& onParameterChange, const StageTaps& taps = {})
    {
        const int length = std::max (0, numSamples);
        int done = 0; // samples rendered so far
        for (const auto& event : events)
        {
            const int at = std::clamp (static_cast<int> (event.samplePosition), done, length);
            render (settings, channels, numChannels, done, at, taps);
            done = at;
            if (const auto change = handleMidi (event.data, static_cast<int> (event.numBytes), settings))
                onParameterChange (*change);
        }
        render (settings, channels, numChannels, done, length, taps);

        reverb.process ({ channels, (size_t) std::max (0, numChannels) }, length, { .reverb = settings.reverb });
    }

    // A block whose parameters hold still: the changes controllers ask for are dropped.
    template <class Events>
    void process (const BlockSettings& settings, const Events& events, float* const* channels, int numChannels, int numSamples,
                  const StageTaps& taps = {})
    {
        process (settings, events, channels, numChannels, numSamples, [] (const ParameterChange&) {}, taps);
    }

    // What a MIDI message does, at once: notes start and end, controllers 120
    // and 123 silence everything, the modulation wheel and expression take
    // their new value. Returns the parameter change the message asks for, if
    // any (the modulation wheel both moves the wheel and, with type "B3", asks
    // for the rotary speaker's speed).
    std::optional<ParameterChange> handleMidi (const unsigned char* data, int size, const BlockSettings& settings);

    // The arithmetic of the sines and tangents in every stage: the engine's
    // own kernels (the default) or the C library's, for comparing the two.
    void setMathMode (MathMode mode) noexcept;

    float getModWheel() const noexcept { return modWheel; }
    float getExpression() const noexcept { return expression; }
    float getFocusGain() const noexcept { return focusGain; }
    const TonewheelGenerator& getTonewheels() const noexcept { return tonewheels; }
    const OrganVoicePool& getVoicePool() const noexcept { return voicePool; }
    const LeslieSimulator& getLeslie() const noexcept { return leslie; }

private:
    // Samples start to end - 1 of the block through the chain.
    void render (const BlockSettings& settings, float* const* channels, int numChannels, int start, int end, const StageTaps& taps);

    static constexpr std::int64_t defaultSeed = 0x9E3779B97F4All; // any 48 bits; these are the golden ratio's

    LinearCongruentialRandom ownRandom { defaultSeed };
    std::int64_t seed = defaultSeed; // where ownRandom starts again at prepare
    double sampleRate = 44100.0; // Hz
    TonewheelGenerator tonewheels;
    OrganVoicePool voicePool; // draws from ownRandom, or a test's source
    DriveStage drive;
    OutputStage output;
    LeslieSimulator leslie;
    RoomReverb reverb;
    float modWheel = 0.0f;   // controller 1 / 127, 0 to 1
    float expression = 1.0f; // controller 11 / 127, 0 to 1
    float focusGain = 1.0f;  // linear, smoothed toward the block's target
};
