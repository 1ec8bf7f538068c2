#pragma once

#include <span>

// Interpolated reads from a circular delay line, many samples at a time, the
// same arithmetic as one read at a time:
//
//   delay = min (delayMs x rate / 1000, maxDelay)         samples
//   pos   = written - delay, plus the line's length below 0
//   out   = (1 - f) line[i] + f line[i + 1], i = floor(pos), f = pos - i, wrapped
//
// where `written` is the slot of the sample being made. Compiled once per
// instruction set; the SIMD library picks the widest this processor runs.
namespace delaytaps
{
// The line that is read and how its delays are measured.
struct Line
{
    const float* samples = nullptr; // the line's slots
    int length = 0;                 // slots, a power of two
    float sampleRate = 0.0f;        // Hz
    float maxDelay = 0.0f;          // samples, below the length
};

// out[i] reads delayMs[i] (ms) before slot (firstWritten + i) mod the line's
// length, for as many samples as delayMs holds (out holds at least as many).
void read (const Line& line, int firstWritten, std::span<const float> delayMs, std::span<float> out) noexcept;

// The same for one sample, `delayMs` before slot `written`.
float readOne (const Line& line, int written, float delayMs) noexcept;
} // namespace delaytaps
