#pragma once

#include "SineKernel.h"

#include <array>
#include <span>

// The rotary speaker: a horn and a drum rotor that turn the mono organ signal
// into moving stereo. A plain value type: no heap, no locks, audio thread only.
//
// The signal is split at 800 Hz; the high band goes to the horn lines and the
// low band to the drum lines. Each rotor reads its band back at a delay that
// swings with its angle (pitch wobble) and scales it with the angle's cosine
// (level and stereo movement); the sum then passes a small cabinet colour.
class LeslieSimulator
{
public:
    static constexpr int lineLength = 4096; // samples per delay line; holds 0.8 ms up to 5.12 MHz

    struct Settings
    {
        float leslieSpeed = 0.0f;     // 0 to 1, the speed control's position; sets the rotors' sum gain
        float hornTargetSpeed = 0.0f; // revolutions per second the horn heads for (0 while braked)
        float drumTargetSpeed = 0.0f; // revolutions per second the drum heads for (0 while braked)
    };

    // Takes the rate (Hz; a rate no host can mean runs as 44.1 kHz) and clears
    // what reset clears.
    void prepare (double sampleRate) noexcept;

    // Clears the delay lines, the write index and every filter state; the rotor
    // angles and speeds are kept so the rotors keep turning across a restart.
    void reset() noexcept;

    // mono[i] becomes left[i] and right[i] (both at least as long as mono),
    // the rotors moving one sample toward their targets before each. The
    // cabinet's tangents and the rotors' level cosines are worked out many
    // samples at a time. A non-finite target counts as 0, a non-finite input
    // sample as silence; while both rotors stand still a sample passes to
    // both sides as it is.
    void process (std::span<const float> mono, std::span<float> left, std::span<float> right, const Settings& settings) noexcept;

    // The same one sample at a time, in two steps, as the reference the block
    // is checked against: the rotors one sample on, then one input sample into
    // a left/right pair. The write index advances whether or not the rotors turn.
    void advanceRotors (const Settings& settings) noexcept;
    void processSample (float input, const Settings& settings, float& left, float& right) noexcept;

    // The arithmetic of the cabinet's saturation and, in process, of the
    // rotors' level cosines: the engine's own kernels (the default) or the C
    // library's, for comparing the two. processSample takes the library's
    // cosines in both. The sines that place the taps have the library's bits
    // in both (the fast mode takes its steps many at a time): the taps'
    // positions are rounded to single precision, which would turn the
    // smallest difference there into an audible one.
    void setMathMode (MathMode mode) noexcept { mathMode = mode; }

    float getHornSpeed() const noexcept { return rotors.hornSpeed; }
    float getDrumSpeed() const noexcept { return rotors.drumSpeed; }
    float getHornAngle() const noexcept { return rotors.hornAngle; }
    float getDrumAngle() const noexcept { return rotors.drumAngle; }

    // Slot of the delay lines that the next sample writes, 0 to lineLength - 1.
    int getWriteIndex() const noexcept { return writeIndex; }

private:
    using Line = std::array<float, lineLength>;

    // The rotors' angles as the taps and levels use them: cosines for the
    // levels, sines for the taps' delays.
    struct RotorTrig
    {
        float horn;         // cos (horn angle)
        float hornOpposite; // cos (horn angle + pi)
        float drum;         // cos (drum angle)
        float drumOpposite; // cos (drum angle + pi)
        float hornSine;     // sin (horn angle)
        float hornLaterSine; // sin (horn angle + 2.094), the second horn tap
        float drumSine;     // sin (drum angle)
    };

    // The three angles (radians) whose sines place the taps, from the rotors' angles.
    static void tapArguments (float hornAt, float drumAt, float* arguments) noexcept;

    // What stays the same while the rate and the speed control do: the rate
    // and the filters' coefficients.
    struct PassConstants
    {
        float sampleRate; // Hz
        float drumGain;   // sum gain, 1.2 to 2, from the speed control's position
        float w800;       // crossover low-pass coefficient, 0 to 0.99
        float w4k;        // horn smoothing coefficient, 0 to 0.99
        float w3500;      // cabinet tone filter coefficient, 0 to 0.99
    };
    static PassConstants passConstants (float leslieSpeed, float sampleRateF) noexcept;

    // One sample from the band split to the rotors' sum, before the cabinet:
    // writes the lines, reads the taps, returns the two sides in sumLeft/sumRight.
    void rotorSums (float x, const PassConstants& constants, const RotorTrig& trig, float& sumLeft, float& sumRight) noexcept;

    // rotorSums in three steps, for a pass that goes stage by stage: the band
    // split of x through the crossover states low1 and low2 into one slot of
    // each line; the taps' delays (ms) from the rotors' sines; the horn filters
    // and the sums from the three taps' readings.
    static void splitBands (float x, float w800, float& low1, float& low2, float& hornSlot, float& drumSlot) noexcept;
    struct TapDelays
    {
        float main;   // ms, horn main tap
        float second; // ms, horn second tap
        float drum;   // ms, drum tap
    };
    static TapDelays tapDelays (const RotorTrig& trig) noexcept;
    void mixTaps (float mainTap, float secondTap, float drumTap, const PassConstants& constants, const RotorTrig& trig, float& sumLeft,
                  float& sumRight) noexcept;

    // The cabinet's body resonance and tone filter of one side, after its saturation.
    static float cabinetFilters (float saturated, float& body, float& tone, float w3500) noexcept;

    // A rotor's angle step, speed x 2 pi / rate (radians per sample), worked out
    // again only when the speed or the rate has changed: a rotor at its target
    // speed keeps the same speed, to the bit, sample after sample.
    struct AngleStep
    {
        float speed = 0.0f; // revolutions per second the step was worked out for
        float rate = 0.0f;  // Hz it was worked out for; 0 before the first
        float step = 0.0f;  // radians per sample

        float of (float newSpeed, float newRate) noexcept;
    };

    // Both rotors' motion: a value of its own, so that a block can move it on
    // in registers, sample after sample, and store it once.
    struct Rotors
    {
        float hornAngle = 0.0f; // radians, 0 to 2 pi
        float drumAngle = 0.0f; // radians, 0 to 2 pi
        float hornSpeed = 0.0f; // revolutions per second
        float drumSpeed = 0.0f; // revolutions per second
        AngleStep hornStep;
        AngleStep drumStep;

        // One sample on, the targets (Hz) already made usable, with the rate's
        // reciprocal (seconds) and the rate itself (Hz) as single-precision values.
        void step (float hornTarget, float drumTarget, float invRate, float sampleRateF) noexcept;
        bool atRest() const noexcept;
    };

    // process in steps, a pass of up to maxPass samples at a time.
    static constexpr int maxPass = 256; // samples per pass of the scratch arrays

    // What stays the same over a block of process.
    struct BlockConstants
    {
        PassConstants filters;
        float hornTarget; // revolutions per second, made usable
        float drumTarget; // revolutions per second, made usable
        float tapReach;   // samples: the farthest a tap reads back, its next slot and a margin
    };
    BlockConstants blockConstants (const Settings& settings) const noexcept;

    // A pass's per-sample values, from one step to the next.
    struct PassScratch
    {
        alignas (64) float angles[4 * maxPass];    // radians, per sample: horn, horn + pi, drum, drum + pi
        alignas (64) float cosines[4 * maxPass];   // their cosines
        alignas (64) float tapAngles[3 * maxPass]; // radians, per sample: the two horn taps' angles and the drum tap's
        alignas (64) float tapSines[3 * maxPass];  // their sines
        RotorTrig trig[maxPass];                   // per sample, the cosines and the taps' sines
        alignas (64) float sums[2 * maxPass];      // per sample the left and right rotor sums
        alignas (64) float tangents[2 * maxPass];  // the cabinet's tangents: arguments first, in place
        bool atRest[maxPass];                      // the rotors stood still at this sample: a dry pass
    };

    void processPass (std::span<const float> mono, std::span<float> left, std::span<float> right, const BlockConstants& block) noexcept;
    // The rotors through the pass, every angle and rest noted; when `staged`,
    // the band split of every sample into the lines as well.
    void moveRotors (std::span<const float> mono, bool staged, const BlockConstants& block, PassScratch& scratch) noexcept;
    // The levels' cosines and the taps' sines of the noted angles, many at a time.
    void trigOfAngles (int count, PassScratch& scratch) const noexcept;
    // The rotor sums with the lines already written from slot firstWritten on:
    // the taps read many at a time.
    void stagedSums (int firstWritten, int count, const PassConstants& constants, PassScratch& scratch) noexcept;
    // The rotor sums a sample at a time, the dry samples of rotors at rest
    // straight to the outputs.
    void sampleSums (std::span<const float> mono, std::span<float> left, std::span<float> right, const PassConstants& constants,
                     PassScratch& scratch) noexcept;
    // The cabinet of one side (0 left, 1 right) from the sums and their
    // tangents, into the samples where the rotors turned.
    static void cabinetSide (std::span<float> out, int side, float& bodyState, float& toneState, float w3500,
                             const PassScratch& scratch) noexcept;

    Rotors rotors;

    float crossoverLow1 = 0.0f; // first 800 Hz one-pole low-pass state, signal units
    float crossoverLow2 = 0.0f; // second 800 Hz one-pole low-pass state (the low band), signal units

    // One line per rotor: the two sides read the same samples and differ only
    // in their modulation phase.
    Line hornLine {};   // high band, one slot per sample
    Line drumLine {};   // low band, one slot per sample
    int writeIndex = 0; // slot written this sample, shared by both lines, 0 to 4095

    float bodyLeft = 0.0f;  // cabinet body resonance state, signal units
    float bodyRight = 0.0f; // cabinet body resonance state, signal units
    float toneLeft = 0.0f;  // 3.5 kHz one-pole tone filter state, signal units
    float toneRight = 0.0f; // 3.5 kHz one-pole tone filter state, signal units
    float hornFilterLeft = 0.0f;  // 4 kHz one-pole smoothing of the horn tap, signal units
    float hornFilterRight = 0.0f; // 4 kHz one-pole smoothing of the horn tap, signal units

    float sampleRate = 44100.0f;                             // Hz, as prepared (usable)
    float samplePeriod = static_cast<float> (1.0 / 44100.0); // seconds, 1 / the rate worked out in double precision
    MathMode mathMode = MathMode::fast; // arithmetic of the cabinet's saturation
};
