#pragma once

#include "LinearCongruentialDraws.h"
#include "RandomSource.h"

#include <cstdint>

// The random draws the organ plays with: the 48-bit linear congruential
// generator of LinearCongruentialDraws stepped once per draw. A float is bits
// 47 to 16 of the new state over 2^32 (1 - FLT_EPSILON where that rounds up
// to 1), a bool is bit 46. A table of draws is worked out many at a time
// (LinearCongruentialDraws::ByColumns) with the same sequence. A plain value:
// no heap, no locks, safe on the audio thread.
class LinearCongruentialRandom final : public RandomSource
{
public:
    explicit LinearCongruentialRandom (std::int64_t seed) noexcept : state (seed) {}

    void setSeed (std::int64_t seed) noexcept { state = seed; }
    std::int64_t getSeed() const noexcept { return state; }

    float nextFloat() noexcept override;
    bool nextBool() noexcept override;
    void nextFloatsByColumns (float* out, int rows, int columns) noexcept override;

private:
    // One step; the draw's 32 bits.
    std::uint32_t nextBits() noexcept;

    std::int64_t state; // below 2^48 after the first step
    LinearCongruentialDraws::ByColumns byColumns; // the jumps for the last table shape drawn
};
