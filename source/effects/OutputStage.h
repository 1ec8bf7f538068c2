#pragma once

#include "SineKernel.h"

#include <span>

// The output saturation, in place: volume and MIDI expression into a soft
// limiter that never exceeds 0.75 in magnitude (gain 1.125 x volume x
// expression when quiet). It keeps no state.
class OutputStage
{
public:
    struct Settings
    {
        float volume = 0.0f;     // 0 to 1
        float expression = 1.0f; // 0 to 1, the performer's expression controller
    };

    // The limiter does not depend on the rate and there is no state to size
    // or clear.
    void prepare (double) noexcept {}
    void reset() noexcept {}

    // The tangents are worked out many samples at a time.
    void process (std::span<float> samples, const Settings& settings) const noexcept
    {
        for (float& sample : samples)
            sample = settings.volume * settings.expression * sample * 1.5f;
        sinekernel::hyperbolicTangents (samples.data(), samples.data(), static_cast<int> (samples.size()), mathMode);
        for (float& sample : samples)
            sample = sample * 0.75f;
    }

    // The tangent: the engines' own kernel (the default) or the C library's
    // single-precision tanh.
    void setMathMode (MathMode mode) noexcept { mathMode = mode; }

private:
    MathMode mathMode = MathMode::fast;
};
