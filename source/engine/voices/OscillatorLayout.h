#pragma once

#include "OrganVoice.h"

#include <cmath>

// The oscillators an organ model sounds in a block: which of the voice's phase
// slots each one moves on, and its frequency as a multiple of the note's.
struct OscillatorLayout
{
    static constexpr int maxOscillators = OrganVoice::maxOscillators;

    int slot[maxOscillators] = {};       // index into OrganVoice::phase
    float multiple[maxOscillators] = {}; // frequency over the note frequency
    int count = 0;

    // An oscillator whose multiple is a power of two times an earlier one's has
    // exactly that power of two times its frequency and its increment, since
    // scaling by a power of two commutes with rounding: its increment is taken
    // from the earlier one's rather than worked out (and divided) again.
    int scaledFrom[maxOscillators] = {}; // the earlier oscillator, or -1
    double scale[maxOscillators] = {};   // the power of two

    void add (int phaseSlot, float frequencyMultiple) noexcept
    {
        slot[count] = phaseSlot;
        multiple[count++] = frequencyMultiple;
    }

    // Fills scaledFrom and scale, once every oscillator is added.
    void findScaledIncrements() noexcept
    {
        for (int o = 0; o < count; ++o)
        {
            scaledFrom[o] = -1;
            for (int e = 0; e < o && scaledFrom[o] < 0; ++e)
            {
                const float ratio = multiple[o] / multiple[e];
                int exponent = 0;
                if (ratio >= 1.0f && std::frexp (ratio, &exponent) == 0.5f && ratio * multiple[e] == multiple[o])
                {
                    scaledFrom[o] = e;
                    scale[o] = static_cast<double> (ratio);
                }
            }
        }
    }
};
