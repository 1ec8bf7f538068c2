/*
 * Checks that delaytaps::read, which fills many taps in one call, gives bit-identical samples to
 * readOne called once per tap. The comparison runs for every instruction set the machine offers,
 * at three sample rates, three starting slots and four tap counts.
 */
#include "DelayTaps.h"
#include "InstructionSets.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

TEST (DelayTaps, ManyAtATimeReadWhatOneAtATimeReads)
{
    // Every slot of the line distinct, delays from none to the longest, reads
    // that wrap round the line's start, and counts that leave a tail.
    constexpr int length = 64;
    std::vector<float> line (length);
    for (int i = 0; i < length; ++i)
        line[(size_t) i] = std::sin (1.7f * (float) i) + 0.01f * (float) i;

    std::vector<float> delays (37);
    for (size_t i = 0; i < delays.size(); ++i)
        delays[i] = 1.3f * std::sin (0.9f * (float) i) + 1.3f; // 0 to 2.6 ms

    // Each target must match readOne exactly, not just the default one.
    for (const auto target : instructionsets::available())
    {
        instructionsets::with (target, [&] {
            for (const float rate : { 1000.0f, 24000.0f, 48000.0f })
            {
                for (const int first : { 0, 3, 60 })
                {
                    for (const int count : { 1, 7, 16, 37 })
                    {
                        const delaytaps::Line source { .samples = line.data(), .length = length, .sampleRate = rate,
                                                       .maxDelay = (float) (length - 1) };
                        std::vector<float> out ((size_t) count);
                        delaytaps::read (source, first, std::span (delays).first ((size_t) count), out);
                        // Tap i reads from slot first + i, wrapped at the line's length: with
                        // first 60, tap 5 reads slot 1.
                        for (int i = 0; i < count; ++i)
                            ASSERT_EQ (out[(size_t) i], delaytaps::readOne (source, (first + i) % length, delays[(size_t) i]))
                                << instructionsets::nameOf (target) << ", " << rate << " Hz, first " << first << ", read " << i;
                    }
                }
            }
        });
    }
}
