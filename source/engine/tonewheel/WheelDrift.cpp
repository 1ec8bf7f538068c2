/*
 * Fills a block with pitch factors near 1 by summing three slow sines of a clock that wraps at 100
 * s, working out the sines in scratch batches of up to 256 samples.
 */
#include "WheelDrift.h"

#include "SampleRate.h"
#include "WheelTables.h"

#include <algorithm>

void WheelDrift::prepare (double sampleRate) noexcept
{
    sampleInterval = 1.0 / usableSampleRate (sampleRate);
    reset();
}

void WheelDrift::process (std::span<float> out, MathMode mode) noexcept
{
    const int n = static_cast<int> (out.size());
    constexpr int maxPass = 256; // samples per pass of the scratch arrays
    alignas (64) double arguments[3 * maxPass]; // radians, three per sample
    alignas (64) float drift[3 * maxPass];

    for (int start = 0; start < n; start += maxPass)
    {
        const int count = std::min (maxPass, n - start);

        for (int i = 0; i < count; ++i)
        {
            time += sampleInterval;
            // The wrap is seamless because 100 s holds whole cycles of every sine: 50 at 0.5 Hz,
            // 630 at 6.3 Hz and 310 at 3.1 Hz.
            if (time > 100.0)
                time -= 100.0;

            // Stored sine by sine in runs of count values, so drift[count + i] is the 6.3 Hz sine
            // of sample i.
            arguments[i] = time * 0.5 * twoPi;
            arguments[count + i] = time * 6.3 * twoPi;
            arguments[2 * count + i] = time * 3.1 * twoPi;
        }

        sinekernel::sinesToFloat (arguments, drift, 3 * count, mode);

        for (int i = 0; i < count; ++i)
        {
            // The depths add up to 0.0005, so the factor stays between 0.9995 and 1.0005.
            float pitchFactor = drift[i] * 0.0003f + 1.0f;
            pitchFactor = pitchFactor + drift[count + i] * 0.00008f;
            pitchFactor = pitchFactor + drift[2 * count + i] * 0.00012f;
            out[(size_t) (start + i)] = pitchFactor;
        }
    }
}
