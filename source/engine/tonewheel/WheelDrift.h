#pragma once

#include "SineKernel.h"

#include <span>

// The wheel motor's drift: a common pitch factor near 1 from three slow sines
// (0.5, 3.1 and 6.3 Hz), seamless over its 100 s wrap. A plain value type.
class WheelDrift
{
public:
    // Takes the sample interval for a sample rate (Hz) and starts the drift over.
    void prepare (double sampleRate) noexcept;
    void reset() noexcept { time = 0.0; }

    // The pitch factors of the next samples, one per sample of out.
    void process (std::span<float> out, MathMode mode) noexcept;

private:
    double sampleInterval = 1.0 / 44100.0; // seconds per sample
    double time = 0.0;                     // seconds, wraps from above 100 back by 100
};
