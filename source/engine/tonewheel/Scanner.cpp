#include "Scanner.h"

#include "SampleRate.h"

#include <algorithm>

namespace
{
struct ModeShape
{
    float depth;   // scales the largest delay of 1 ms
    bool isChorus; // chorus mixes the swept signal with the dry one; vibrato is swept only
};

ModeShape shapeOf (int mode) noexcept
{
    switch (mode)
    {
        case 0: return { 0.33f, false };
        case 1: return { 0.66f, false };
        case 2: return { 1.0f, false };
        case 3: return { 0.33f, true };
        case 4: return { 0.66f, true };
        case 5: return { 1.0f, true };
        default: return { 0.66f, true };
    }
}

constexpr int length = Scanner::length; // slots of the delay line

// A pass writes all its samples into the line before it reads any back. A
// read reaches at most the longest delay (plus two slots) behind its own
// sample, so a pass shorter than the line less that reach never reads a
// slot that a later sample of the same pass has written. The pass length in
// samples, for a rate (Hz), a mode's depth and a chorus amount.
int passLengthFor (float rate, float depth, float chorus, int maxPass) noexcept
{
    const float reach = std::min (rate * 0.001f * depth * chorus * 1.001f + 2.0f, static_cast<float> (length)); // samples
    return std::clamp (length - 1 - static_cast<int> (reach), 1, maxPass);
}

// The 7 Hz triangle (0 to 1) for each sample of a pass, its phase (cycles)
// moved on by lfoStep (cycles per sample) each.
void sweep (double& lfoPhase, double lfoStep, float* triangle, int count) noexcept
{
    for (int i = 0; i < count; ++i)
    {
        lfoPhase += lfoStep;
        if (lfoPhase >= 1.0)
            lfoPhase -= 1.0;

        float tri = static_cast<float> (lfoPhase) * 2.0f;
        if (tri > 1.0f)
            tri = 2.0f - tri;
        triangle[i] = tri;
    }
}

// The pass's samples into the line from writeIndex on; returns the first slot written.
int write (std::array<float, length>& line, int& writeIndex, const float* x, int count) noexcept
{
    static_assert ((length & (length - 1)) == 0, "the line wraps by masking");
    const int firstWrite = writeIndex;
    for (int i = 0; i < count; ++i)
        line[(size_t) ((firstWrite + i) & (length - 1))] = x[i];
    writeIndex = (firstWrite + count) & (length - 1);
    return firstWrite;
}

// Each sample of the pass read back from its delay, between two slots.
void readDelayed (const std::array<float, length>& line, float rate, float* wet, const float* triangle, int firstWrite, int count, float depth,
                  float chorus) noexcept
{
    for (int i = 0; i < count; ++i)
    {
        // Largest delay 1 ms x depth x amount. The line holds 1 ms up to 512 kHz; above
        // that (or with an amount above 1) the delay is held inside the line.
        float delay = rate * 0.001f * triangle[i] * depth * chorus; // samples
        delay = std::min (delay, static_cast<float> (length - 1));

        // From the slot after sample i's, as if it alone had been written.
        const int after = (firstWrite + i + 1) & (length - 1);
        float readPosition = static_cast<float> (after) - 1.0f - delay;
        if (readPosition < 0.0f)
            readPosition += static_cast<float> (length);

        // readPosition is 0 to 512 here, so truncation is its floor.
        const int whole = static_cast<int> (readPosition);
        const int slot = whole & (length - 1);
        const float f = readPosition - static_cast<float> (whole);
        wet[i] = (1.0f - f) * line[(size_t) slot] + f * line[(size_t) ((slot + 1) & (length - 1))];
    }
}
} // namespace

void Scanner::prepare (double newSampleRate) noexcept
{
    sampleRate = usableSampleRate (newSampleRate);
    reset();
}

void Scanner::reset() noexcept
{
    line.fill (0.0f);
    writeIndex = 0;
    lfoPhase = 0.0;
}

void Scanner::process (std::span<float> samples, const Settings& settings) noexcept
{
    const float chorus = settings.chorus; // 0 to 1
    const int n = static_cast<int> (samples.size());
    if (! (chorus > 0.01f))
        return;

    const auto shape = shapeOf (settings.scannerMode);
    const float rate = static_cast<float> (sampleRate); // Hz
    const double lfoStep = (1.0 / sampleRate) * 7.0;    // cycles per sample, 7 Hz
    const int passLength = passLengthFor (rate, shape.depth, chorus, maxPass);
    for (int start = 0; start < n; start += passLength)
    {
        const int count = std::min (passLength, n - start);
        float* x = samples.data() + start;

        float triangle[maxPass]; // 0 to 1
        sweep (lfoPhase, lfoStep, triangle, count);
        const int firstWrite = write (line, writeIndex, x, count);

        float wet[maxPass];
        readDelayed (line, rate, wet, triangle, firstWrite, count, shape.depth, chorus);
        if (! shape.isChorus)
        {
            std::copy (wet, wet + count, x);
            continue;
        }

        const float mix = shape.depth * 0.25f + 0.35f;
        for (int i = 0; i < count; ++i)
            x[i] = (1.0f - mix) * x[i] + mix * wet[i];
    }
}

int Scanner::modeFor (float chorus) noexcept
{
    if (chorus < 0.34f)
        return 3;
    if (chorus < 0.51f)
        return 4;
    if (chorus < 0.68f)
        return 5;
    if (chorus < 0.84f)
        return 1;
    return 2;
}
