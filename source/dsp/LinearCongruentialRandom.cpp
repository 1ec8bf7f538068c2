/*
 * Steps the 48-bit generator once per draw for single floats and bools; tables go through
 * ByColumns, prepared once per shape and reused while the shape repeats, and shapes it refuses
 * fall back to one nextFloat per place, keeping the same sequence.
 */
#include "LinearCongruentialRandom.h"

#include <cfloat>

std::uint32_t LinearCongruentialRandom::nextBits() noexcept
{
    using Draws = LinearCongruentialDraws;
    state = static_cast<std::int64_t> ((static_cast<std::uint64_t> (state) * Draws::multiplier + Draws::increment) & Draws::stateMask);
    return static_cast<std::uint32_t> (state >> 16);
}

float LinearCongruentialRandom::nextFloat() noexcept
{
    const float draw = static_cast<float> (nextBits()) / 4294967296.0f; // over 2^32
    return draw == 1.0f ? 1.0f - FLT_EPSILON : draw;
}

bool LinearCongruentialRandom::nextBool() noexcept
{
    // Bit 30 of the draw's 32 bits is bit 46 of the state.
    return (nextBits() & 0x40000000u) != 0;
}

void LinearCongruentialRandom::nextFloatsByColumns (float* out, int rows, int columns) noexcept
{
    if (byColumns.isPreparedFor (rows, columns) || byColumns.prepare (rows, columns))
        state = byColumns.nextFloats (state, out);
    else
        RandomSource::nextFloatsByColumns (out, rows, columns);
}
