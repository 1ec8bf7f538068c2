/*
 * Shapes a block in place. The tube character goes to processTube, which works in passes of at
 * most maxPass samples so that its scratch arrays have a fixed size, and fills them with tangents
 * in two batches through the kernel. Fuzz and crunch are shaped one sample at a time by
 * shapeWithoutTangents. Every result is multiplied by the make-up gain.
 */
#include "DriveStage.h"

#include <algorithm>
#include <cmath>

void DriveStage::process (std::span<float> samples, const Settings& settings) noexcept
{
    if (settings.driveType == DriveType::tube)
    {
        processTube (samples, settings);
        return;
    }

    for (float& sample : samples)
        sample = shapeWithoutTangents (sample, settings.drive, settings.driveType) * settings.makeupGain;
}

float DriveStage::shapeWithoutTangents (float sample, float drive, DriveType type) noexcept
{
    // Drive 0 gives a pre-gain of 1 and drive 1 gives 16.
    const float x = sample * (1.0f + 15.0f * drive);

    switch (type)
    {
        case DriveType::fuzz:
        {
            // For fuzz, x is clamped to ±0.8 and then bent by a cubic: 0.8 becomes 0.8 - 0.33 ×
            // 0.512 ≈ 0.631.
            const float y = x < -0.8f ? -0.8f : (x > 0.8f ? 0.8f : x);
            return y - 0.33f * (y * y * y);
        }

        case DriveType::crunch:
        {
            constexpr float knee = 0.6f;
            constexpr float span = 1.0f - knee; // 0.39999998 in single precision
            float y = x;

            // Above the knee, the excess e becomes e / (1 + e / span), which stays below span: x =
            // 1 gives e = 0.4 and y = 0.8.
            if (x > knee)
            {
                const float e = x - knee;
                y = knee + e / (1.0f + e / span);
            }
            else if (x < -knee)
            {
                const float e = -x - knee;
                y = -(knee + e / (1.0f + e / span));
            }

            // 6-bit-style quantiser: whole multiples of 1/64, halves away from zero.
            return std::round (y * 64.0f) * 0.015625f;
        }

        default:
            return x;
    }
}

void DriveStage::processTube (std::span<float> samples, const Settings& settings) const noexcept
{
    const float preGain = 1.0f + 15.0f * settings.drive;
    const int n = static_cast<int> (samples.size());
    alignas (64) float x[maxPass];         // pre-gained samples
    alignas (64) float arguments[maxPass]; // the tangents' arguments
    alignas (64) float tangents[maxPass];

    for (int start = 0; start < n; start += maxPass)
    {
        // The last pass takes what is left: 600 samples run as 256, 256 and 88.
        const int count = std::min (maxPass, n - start);
        float* s = samples.data() + start;

        for (int i = 0; i < count; ++i)
        {
            x[i] = s[i] * preGain;
            arguments[i] = tubeArgument (x[i]);
        }
        // For the negative half, tanh (1.3 x) / 1.3 is taken, which never goes past 1 / 1.3 ≈
        // 0.77.
        sinekernel::hyperbolicTangents (arguments, tangents, count, mathMode);

        for (int i = 0; i < count; ++i)
        {
            s[i] = tubeFirst (x[i], tangents[i]);
            // The second stage's tangent takes twice the first stage's output.
            arguments[i] = 2.0f * s[i];
        }
        sinekernel::hyperbolicTangents (arguments, tangents, count, mathMode);

        for (int i = 0; i < count; ++i)
            s[i] = tubeSecond (s[i], tangents[i]) * settings.makeupGain;
    }
}
