#pragma once

// One voice of the pool that plays the "FARFISA", "VOX" and "CHURCH" organs.
// A plain record: the allocator starts and releases it, the organ models
// render it.
struct OrganVoice
{
    static constexpr int maxOscillators = 9;          // phase slots per voice
    static constexpr double percussionSeconds = 0.012; // length of the percussion burst, s
    static constexpr double clickSeconds = 0.004;      // length of the release click, s
    static constexpr float chorusVibratoRate = 7.0f;   // rate of the modulation clock, Hz

    bool active = false;      // sounding: held or releasing
    int note = -1;            // MIDI note 0 to 127; -1 until first started
    float velocity = 1.0f;    // MIDI velocity / 127, 0 to 1
    double phase[maxOscillators] = {}; // oscillator phases, cycles (0 to 1)
    float level = 0.0f;       // envelope, linear gain 0 to 1
    bool released = false;    // a note-off arrived; the level falls
    float percPhase = 0.0f;   // percussion phase, cycles, never wrapped (at most 12 ms long)
    int percRemaining = 0;    // samples left of the percussion burst
    int percFrequencyRatio = 2; // percussion frequency over the note frequency, 2 or 3 (drawn per note); 0 = no percussion
    int clickRemaining = 0;   // samples left of the release click
    float clickPhase = 0.0f;  // click phase, cycles, never wrapped (at most 4 ms long)

    // Modulation clock, cycles of the 7 Hz chorus vibrato, kept below
    // vibratoWrapAt. A note starts it at a random point between 0 and 2 pi
    // cycles (about 6.28): a range scaled like an angle, though the clock
    // counts cycles. Where the start falls within a cycle sets the phase of
    // the chorus sine, and the whole cycles set that of the mod-wheel
    // modulation, which runs at another rate; either way the voices do not
    // wobble in step.
    float vibratoTime = 0.0f;
    double vibratoCyclesRemoved = 0.0; // whole clock cycles taken off vibratoTime so far, cycles

    // The clock wraps by whole cycles so that a single-precision step still moves
    // it after hours: at 32 cycles it goes back by 16, which is exact in single
    // precision and leaves the chorus sine where it was. Until the first wrap (at
    // least 3.6 s after the note starts) it runs exactly as an unwrapped clock.
    static constexpr float vibratoWrapAt = 32.0f;     // cycles
    static constexpr float vibratoWrapCycles = 16.0f; // cycles

    // One sample of the clock; step in cycles per sample.
    void advanceVibrato (float step) noexcept
    {
        vibratoTime += step;
        if (vibratoTime >= vibratoWrapAt)
        {
            vibratoTime -= vibratoWrapCycles;
            vibratoCyclesRemoved += vibratoWrapCycles;
        }
    }

    // What the wraps took off a modulation that runs at `ratio` times the clock,
    // as a fraction of its cycle (0 to 1); exactly 0 before the first wrap.
    float wrappedModulationCycles (double ratio) const noexcept
    {
        if (vibratoCyclesRemoved == 0.0)
            return 0.0f;
        const double cycles = ratio * vibratoCyclesRemoved;
        return static_cast<float> (cycles - static_cast<double> (static_cast<long long> (cycles)));
    }
};
