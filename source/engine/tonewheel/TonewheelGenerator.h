#pragma once

#include "DrawbarLevels.h"
#include "KeyContacts.h"
#include "KeyMix.h"
#include "PercHarmonic.h"
#include "Percussion.h"
#include "Scanner.h"
#include "SineKernel.h"
#include "TonewheelKey.h"
#include "TonewheelOutputStage.h"
#include "WheelBank.h"
#include "WheelDrift.h"
#include "WheelTables.h"

#include <array>
#include <span>

// The tone-wheel organ: 91 always-spinning wheels, 61 keys with nine drawbar
// contacts each, percussion, key click and the vibrato/chorus scanner. It
// wires its units together along the signal path: drift -> wheel bank -> key
// mix (key contacts, percussion) -> scanner -> output stage.
// A plain value type: no heap, no locks, audio thread only.
//
// Numbering: wheel n (1 to 91, lowest pitch first) lives at index n - 1; key k
// (0 to 60) is MIDI note k + 36; drawbars 0 to 8 are the footages
// 16', 5 1/3', 8', 4', 2 2/3', 2', 1 3/5', 1 1/3', 1'.
class TonewheelGenerator
{
public:
    static constexpr int numWheels = tonewheel::numWheels;
    static constexpr int numWheelSlots = tonewheel::numWheelSlots;
    static constexpr int numKeys = tonewheel::numKeys;
    static constexpr int numDrawbars = TonewheelKey::numDrawbars;
    static constexpr int scannerLength = Scanner::length;
    static constexpr int lowestNote = tonewheel::lowestNote;
    static constexpr int highestNote = lowestNote + numKeys - 1;

    // Everything a block is rendered with, under the names of the plug-in's
    // parameters. The paradise switch is accepted for the processor's sake
    // and has no effect here: the single-trigger percussion cannot re-arm
    // while a key is held anyway.
    struct Settings
    {
        DrawbarLevels drawbars {};                        // drawbar position x 0.125, 0 to 1 each
        float chorus = 0.0f;                              // 0 to 1
        int scannerMode = 3;                              // 0 to 5, from scannerModeFor (chorus)
        bool percussion = false;
        PercHarmonic percHarmonic = PercHarmonic::second;
        bool percFast = false;
        bool percSoft = false;
        float keyClick = 0.0f;                            // 0 to 1
        bool paradiseMod = false;
    };

    // Builds the wheel tables for a sample rate (Hz) and resets the sound state.
    // The key-timing random sequence runs on; it is never reseeded.
    void prepare (double sampleRate);
    // The sound state as prepare leaves it, at the rate last prepared (44.1 kHz
    // if none); the pickup filters carry their state across both.
    void reset() noexcept;

    void noteOn (int note, float velocity);
    void noteOff (int note);
    void allNotesOff();

    // renderSample for every sample of out in a row: the same samples, with
    // whole wheel passes mixed at once where the keys allow and the output
    // stage's tangents worked out many at a time.
    void process (std::span<float> out, const Settings& settings) noexcept;

    // One output sample, every stage a sample at a time. Drawbars are read afresh on every call.
    float renderSample (const Settings& settings) noexcept;

    // Moves all 91 wheels one sample on and works out every wheel's signal.
    // renderSample does the same, but only for the wheels that sounding keys
    // can hear; the result is the same.
    void advanceWheels (float pitchFactor);

    // The arithmetic of the sines and tangents: the engine's own kernels (the
    // default) or the C library's, for comparing the two. Either may be chosen
    // at any time; the sound is the same within rounding.
    void setMathMode (MathMode mode) noexcept { mathMode = mode; }

    // The scanner mode (0 to 5) for a chorus amount (0 to 1).
    static int scannerModeFor (float chorus) { return Scanner::modeFor (chorus); }

    // --- The three stages of renderSample, callable on their own so each can be
    // checked against its own expectation. renderSample is exactly
    // processOutputStage (processScanner (renderKeys (s), s)).

    // Drift, wheels, percussion re-arm and the key loop: the sum of all sounding
    // keys after the 0.08 mix gain.
    float renderKeys (const Settings& settings) noexcept;

    // The vibrato/chorus scanner; passes the input through untouched, and stands
    // still, while the chorus amount is 0.01 or less.
    float processScanner (float input, const Settings& settings) noexcept
    {
        scanner.process ({ &input, 1 }, scannerSettingsOf (settings));
        return input;
    }

    // Asymmetric soft clip, two-pole low-pass near 3.5 kHz, one-pole high-pass near 80 Hz.
    float processOutputStage (float input) noexcept { return outputStage.processSample (input, mathMode); }

    // --- Read-only views for tests and displays.
    const std::array<TonewheelKey, numKeys>& getKeys() const noexcept { return contacts.keys; }
    // Indexed by wheel number - 1; the entry past the last wheel is padding, always 0.
    const std::array<double, numWheelSlots>& getWheelFrequencies() const noexcept { return bank.tables().frequency; }
    const std::array<float, numWheelSlots>& getWheelOutputs() const noexcept { return bank.outputs(); }
    float getPercussionArmed() const noexcept { return percussion.getArmed(); }
    int getScannerWriteIndex() const noexcept { return scanner.getWriteIndex(); }
    double getScannerLfoPhase() const noexcept { return scanner.getLfoPhase(); }
    double getSampleRate() const noexcept { return sampleRate; }

    // Index (wheel number - 1) of the wheel that key k (0 to 60) sounds on drawbar j.
    static int wheelIndexFor (int key, int drawbar) noexcept { return tonewheel::wheelIndexFor (key, drawbar); }

    // Index of the wheel that key k's percussion reads: the second harmonic
    // (12 semitones above the 8' wheel) or the third (19 semitones above).
    static int percussionWheelIndexFor (int key, PercHarmonic harmonic) noexcept
    {
        return tonewheel::percussionWheelIndexFor (key, harmonic);
    }

private:
    // Takes in the drawbars and switches before a run of samples and, when the
    // heard wheels may have changed, tells the bank.
    void prepareMix (const Settings& settings) noexcept;
    // Key k's wheels that sounding keys may read: its pulled drawbars' and, if
    // it may still sound its percussion, its harmonic's.
    void addHeardWheels (WheelSet& heard, int k, const Settings& settings) const noexcept;
    // One wheel pass of the key mix into keyMix[0] to keyMix[length - 1],
    // settled keys many samples at a time, otherwise sample by sample.
    void mixPass (float* keyMix, int length, const KeyMix::Switches& switches) noexcept;
    KeyMix::Keys mixKeys() noexcept
    {
        return { .contacts = contacts, .percussion = percussion, .interval = static_cast<float> (1.0 / sampleRate), .mode = mathMode };
    }
    void keysChanged() noexcept;

    static KeyMix::Switches switchesOf (const Settings& s) noexcept
    {
        return { .percussion = s.percussion, .percHarmonic = s.percHarmonic, .percFast = s.percFast, .percSoft = s.percSoft, .keyClick = s.keyClick };
    }
    static Scanner::Settings scannerSettingsOf (const Settings& s) noexcept { return { .chorus = s.chorus, .scannerMode = s.scannerMode }; }

    double sampleRate = 44100.0; // Hz
    WheelDrift drift;
    WheelBank bank;
    KeyContacts contacts;
    Percussion percussion;
    KeyMix mix;
    Scanner scanner;
    TonewheelOutputStage outputStage;

    // What the bank's heard wheels were last worked out for.
    bool heardStale = true;                         // the keys have changed since
    int heardSteps[numDrawbars] {};                 // drawbar steps, 0 to 8
    bool heardPercussion = false;                   // percussion switch
    PercHarmonic heardPercHarmonic = PercHarmonic::second;

    MathMode mathMode = MathMode::fast;             // arithmetic of the sines and tangents
};
