#pragma once

#include "OrganEngine.h"
#include "ParameterTable.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>

// The instrument as a host drives it: the organ engine, which makes the sound
// and gives every MIDI message its meaning, adapted to the framework: the
// parameters and their snapshot for each block, the parameter changes that
// controllers ask for passed on to the host, the saved state and the link to
// the editor.
class OrganProcessor final : public juce::AudioProcessor
{
public:
    OrganProcessor();
    ~OrganProcessor() override;

    const juce::String getName() const override;
    void prepareToPlay (double newSampleRate, int maximumExpectedSamplesPerBlock) override;
    void releaseResources() override;
    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    using AudioProcessor::processBlock;
    double getTailLengthSeconds() const override;
    bool acceptsMidi() const override;
    bool producesMidi() const override;
    bool isMidiEffect() const override;
    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override;
    int getNumPrograms() override;
    int getCurrentProgram() override;
    void setCurrentProgram (int index) override;
    const juce::String getProgramName (int index) override;
    void changeProgramName (int index, const juce::String& newName) override;
    void getStateInformation (juce::MemoryBlock& destData) override;
    void setStateInformation (const void* data, int sizeInBytes) override;
    bool isBusesLayoutSupported (const BusesLayout& layouts) const override;

    static juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout();

    juce::AudioProcessorValueTreeState parameters;

    // Starts the voice organs' random draws from another seed, now and at
    // every prepareToPlay (every instance starts from the same one).
    void setRandomSeed (juce::int64 seed) { engine.setRandomSeed (seed); }

    // The on-screen keyboard's state. The editor publishes it here while it is open
    // and clears it first thing when it closes; the audio thread reads it once per
    // block. The state itself is owned by the processor (onScreenKeyboard below),
    // so a block that loaded the pointer just before the editor closed still uses a
    // live object.
    std::atomic<juce::MidiKeyboardState*> keyboardState { nullptr };
    juce::MidiKeyboardState onScreenKeyboard;

    // Stored by the editor's timer: is anybody looking at the instrument?
    std::atomic<bool> editorAttention { true };

    // Called by a closing editor after it has cleared keyboardState: keys still held
    // down on the on-screen keyboard are released, and the next block delivers their
    // note-offs, so that no note is left sounding.
    void releaseOnScreenKeys();

private:
    std::atomic<bool> onScreenKeysToFlush { false }; // note-offs of a closed editor wait in onScreenKeyboard

    OrganEngine engine;

    // Raw values of the parameters, resolved once so the audio thread never looks up IDs.
    std::array<std::atomic<float>*, numParameters> rawValues {};
    std::array<juce::RangedAudioParameter*, numParameters> parameterObjects {};

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (OrganProcessor)
};
