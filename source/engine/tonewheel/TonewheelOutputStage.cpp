/*
 * The output stage's coefficients and both of its paths. prepare sets one coefficient each for the
 * low-pass and high-pass sections and clears the filter states. processSample and process apply
 * the same drive, tangents, soft clip and filters. process takes 256-sample passes, works the
 * tangents out over the whole pass and keeps the filter states in a local copy.
 */
#include "TonewheelOutputStage.h"

#include "SampleRate.h"
#include "WheelTables.h"

#include <algorithm>

void TonewheelOutputStage::prepare (double sampleRate) noexcept
{
    const float interval = static_cast<float> (1.0 / usableSampleRate (sampleRate)); // seconds
    // Coefficient is interval × cutoff × voicedTwoPi, capped at 0.99 for low rates where the
    // product would reach 1 or more.
    lowPassCoefficient = std::min (0.99f, interval * 3500.0f * voicedTwoPi);
    highPassCoefficient = std::min (0.99f, interval * 80.0f * voicedTwoPi);
    reset();
}

float TonewheelOutputStage::processSample (float input, MathMode mode) noexcept
{
    const float x = drive (input);
    const float clipTangent = sinekernel::hyperbolicTangent (clipArgument (x), mode);
    const float brightTangent = sinekernel::hyperbolicTangent (brightArgument (x), mode);
    return filters (softClip (x, clipTangent, brightTangent), filterStates);
}

void TonewheelOutputStage::process (std::span<float> block, MathMode mode) noexcept
{
    float* samples = block.data();
    const int n = static_cast<int> (block.size());
    constexpr int maxPass = 256; // samples per pass of the scratch arrays
    alignas (64) float x[maxPass];
    alignas (64) float clipTangent[maxPass];
    alignas (64) float brightTangent[maxPass];

    for (int start = 0; start < n; start += maxPass)
    {
        const int count = std::min (maxPass, n - start);
        for (int i = 0; i < count; ++i)
        {
            x[i] = drive (samples[start + i]);
            // The scratch arrays hold the tangents' arguments first; hyperbolicTangents then
            // overwrites them in place with the tangents.
            clipTangent[i] = clipArgument (x[i]);
            brightTangent[i] = brightArgument (x[i]);
        }

        sinekernel::hyperbolicTangents (clipTangent, clipTangent, count, mode);
        sinekernel::hyperbolicTangents (brightTangent, brightTangent, count, mode);

        // The states in registers: the samples could otherwise alias them.
        auto states = filterStates;
        for (int i = 0; i < count; ++i)
            samples[start + i] = filters (softClip (x[i], clipTangent[i], brightTangent[i]), states);
        filterStates = states;
    }
}

float TonewheelOutputStage::filters (float y, FilterStates& s) const noexcept
{
    // With coefficient 0.999 the follower almost equals y; u takes 2 % of it off y and then scales
    // the result by 0.55.
    s.follower = s.follower + 0.999f * (y - s.follower);
    const float u = (y - s.follower * 0.02f) * 0.55f;

    s.lowPass1 += lowPassCoefficient * (u - s.lowPass1);
    s.lowPass2 += lowPassCoefficient * (s.lowPass1 - s.lowPass2);
    s.highPassState += highPassCoefficient * (s.lowPass2 - s.highPassState);

    // Subtracting the slow copy of the low-passed signal makes the last section a high-pass.
    return s.lowPass2 - s.highPassState;
}
