#include "LeslieSimulator.h"

#include "DelayTaps.h"

#include "SampleRate.h"
#include "TwoPi.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

namespace
{
constexpr float pi = 3.1415927f;    // radians

// Below this magnitude a rotor braking toward 0 is snapped to rest, Hz.
constexpr float restSpeed = 0.01f;

// Guards against values no host sends but a caller could: they keep every
// state finite without touching any value the organ actually produces.
constexpr float maxRotorSpeed = 1000.0f;        // revolutions per second
constexpr float maxInput = 1.0e30f;             // signal units; keeps L and R below FLT_MAX
// The taps' delays are held below the line's length; that only acts above
// 5.12 MHz, where the line is too short for 0.8 ms.
constexpr float maxDelaySamples = static_cast<float> (LeslieSimulator::lineLength - 1); // samples
static_assert ((LeslieSimulator::lineLength & (LeslieSimulator::lineLength - 1)) == 0, "the line wraps by masking");

float usableTarget (float targetSpeed) noexcept
{
    if (! std::isfinite (targetSpeed))
        return 0.0f;

    return std::clamp (targetSpeed, -maxRotorSpeed, maxRotorSpeed);
}

// One sample of the exponential approach of a rotor speed to its target; rate is
// 1 / (3 time constant in seconds) and invRate the sample period in seconds.
float approach (float speed, float target, float rate, float invRate) noexcept
{
    // Only at rates of a few hertz would the step overshoot; limit it like every
    // other one-pole coefficient.
    if (rate * invRate * 3.0f > 0.99f)
        return (target - speed) * 0.99f + speed;

    return (target - speed) * rate * invRate * 3.0f + speed;
}

float advanceAngle (float angle, float step) noexcept
{
    angle += step;

    if (angle > twoPiFloat)
        angle -= twoPiFloat;

    // One subtraction suffices for any real sample rate; a reversed or absurdly
    // fast rotor is folded back so the angle never drifts out of range.
    if (! (angle >= 0.0f && angle <= twoPiFloat))
    {
        angle = std::fmod (angle, twoPiFloat);

        if (angle < 0.0f)
            angle += twoPiFloat;
    }

    return angle;
}

// The cabinet's asymmetric saturation, one side: the negative half reaches 1.1
// instead of 1. Its tangent's argument, then the result from that tangent.
float cabinetArgument (float x) noexcept { return x > 0.0f ? x : 0.85f * x; }
float cabinetSaturation (float x, float tangent) noexcept { return x > 0.0f ? tangent : 1.1f * tangent; }
} // namespace

void LeslieSimulator::prepare (double newSampleRate) noexcept
{
    const double rate = usableSampleRate (newSampleRate); // Hz
    sampleRate = static_cast<float> (rate);
    samplePeriod = static_cast<float> (1.0 / rate);
    reset();
}

void LeslieSimulator::reset() noexcept
{
    crossoverLow1 = 0.0f;
    crossoverLow2 = 0.0f;
    hornLine.fill (0.0f);
    drumLine.fill (0.0f);
    writeIndex = 0;
    bodyLeft = 0.0f;
    bodyRight = 0.0f;
    toneLeft = 0.0f;
    toneRight = 0.0f;
    hornFilterLeft = 0.0f;
    hornFilterRight = 0.0f;
}

void LeslieSimulator::advanceRotors (const Settings& settings) noexcept
{
    rotors.step (usableTarget (settings.hornTargetSpeed), usableTarget (settings.drumTargetSpeed), samplePeriod, sampleRate);
}

inline void LeslieSimulator::Rotors::step (float hornTarget, float drumTarget, float invRate, float sampleRateF) noexcept
{
    // Time constants: horn 0.5 s up, 0.833 s down; drum 2 s up, 2.667 s down.
    const float hornRate = hornTarget > hornSpeed ? 0.6666667f : 0.4f;
    const float drumRate = drumTarget > drumSpeed ? 0.16666667f : 0.125f;

    hornSpeed = approach (hornSpeed, hornTarget, hornRate, invRate);
    drumSpeed = approach (drumSpeed, drumTarget, drumRate, invRate);

    // An exponential never reaches 0 by itself; snapping lets a braked cabinet
    // fall into its bypass.
    if (hornTarget == 0.0f && std::abs (hornSpeed) < restSpeed)
        hornSpeed = 0.0f;

    if (drumTarget == 0.0f && std::abs (drumSpeed) < restSpeed)
        drumSpeed = 0.0f;

    hornAngle = advanceAngle (hornAngle, hornStep.of (hornSpeed, sampleRateF));
    drumAngle = advanceAngle (drumAngle, drumStep.of (drumSpeed, sampleRateF));
}

float LeslieSimulator::AngleStep::of (float newSpeed, float newRate) noexcept
{
    if (newSpeed != speed || newRate != rate)
    {
        speed = newSpeed;
        rate = newRate;
        step = newSpeed * twoPiFloat / newRate;
    }
    return step;
}

inline bool LeslieSimulator::Rotors::atRest() const noexcept
{
    return ! (hornSpeed > restSpeed) && ! (drumSpeed > restSpeed);
}

float LeslieSimulator::cabinetFilters (float saturated, float& body, float& tone, float w3500) noexcept
{
    body = 0.15f * body + 0.03f * saturated;
    const float u = saturated + body;
    tone += (u - tone) * w3500;
    return 0.3f * u + 0.7f * tone;
}

LeslieSimulator::PassConstants LeslieSimulator::passConstants (float leslieSpeed, float sr) noexcept
{
    PassConstants k;
    k.sampleRate = sr;
    k.drumGain = 0.8f * (std::isfinite (leslieSpeed) ? std::clamp (leslieSpeed, 0.0f, 1.0f) : 0.0f) + 1.2f;
    k.w800 = std::min (0.99f, 800.0f / sr * twoPiFloat);
    k.w4k = std::min (0.99f, 4000.0f / sr * voicedTwoPi);
    k.w3500 = std::min (0.99f, 3500.0f / sr * twoPiFloat);
    return k;
}

void LeslieSimulator::tapArguments (float hornAt, float drumAt, float* arguments) noexcept
{
    arguments[0] = hornAt;
    arguments[1] = hornAt + 2.094f;
    arguments[2] = drumAt;
}

inline void LeslieSimulator::splitBands (float x, float w800, float& low1, float& low2, float& hornSlot, float& drumSlot) noexcept
{
    const float dry = std::clamp (x, -maxInput, maxInput);

    // Band split: two one-pole low-passes at 800 Hz; the rest is the horn's band.
    low1 += (dry - low1) * w800;
    low2 += (low1 - low2) * w800;
    hornSlot = dry - low2;
    drumSlot = low2;
}

LeslieSimulator::TapDelays LeslieSimulator::tapDelays (const RotorTrig& trig) noexcept
{
    return { 0.35f * trig.hornSine + 0.35f,      // horn, main tap: 0 to 0.7 ms
             0.3f * trig.hornLaterSine + 0.5f,   // horn, second tap: 0.2 to 0.8 ms, a third of a turn later
             0.15f * trig.drumSine + 0.2f };     // drum: 0.05 to 0.35 ms
}

inline void LeslieSimulator::mixTaps (float mainTap, float secondTap, float drumTap, const PassConstants& k, const RotorTrig& trig,
                                      float& sumLeft, float& sumRight) noexcept
{
    // Horn, main tap: the two sides half a turn apart, from one reading of the line.
    const float aL = 0.45f * trig.horn + 0.55f;
    const float aR = 0.45f * trig.hornOpposite + 0.55f;

    const float w4k = k.w4k;
    hornFilterLeft += (mainTap * aL - hornFilterLeft) * w4k;
    hornFilterRight += (mainTap * aR - hornFilterRight) * w4k;
    float hL = hornFilterLeft * (0.3f * std::max (trig.horn, 0.0f) + 0.7f);
    float hR = hornFilterRight * (0.3f * std::max (trig.hornOpposite, 0.0f) + 0.7f);

    // Horn, second tap: unmodulated in level.
    hL += 0.2f * secondTap;
    hR += 0.2f * secondTap;

    // Drum; g follows the speed control's position, not the rotor.
    const float bL = 0.3f * trig.drum + 0.7f;
    const float bR = 0.3f * trig.drumOpposite + 0.7f;
    const float g = k.drumGain;
    sumLeft = (drumTap * bL + hL) * g;
    sumRight = (drumTap * bR + hR) * g;
}

inline void LeslieSimulator::rotorSums (float x, const PassConstants& k, const RotorTrig& trig, float& sumLeft,
                                        float& sumRight) noexcept
{
    const auto wi = static_cast<size_t> (writeIndex);
    splitBands (x, k.w800, crossoverLow1, crossoverLow2, hornLine[wi], drumLine[wi]);
    const auto d = tapDelays (trig);
    const delaytaps::Line horn { hornLine.data(), lineLength, k.sampleRate, maxDelaySamples };
    const delaytaps::Line drum { drumLine.data(), lineLength, k.sampleRate, maxDelaySamples };
    mixTaps (delaytaps::readOne (horn, writeIndex, d.main), delaytaps::readOne (horn, writeIndex, d.second),
             delaytaps::readOne (drum, writeIndex, d.drum), k, trig, sumLeft, sumRight);
}

void LeslieSimulator::processSample (float input, const Settings& settings, float& left, float& right) noexcept
{
    // A NaN or infinity would stay in the lines and filters for good.
    const float x = std::isfinite (input) ? input : 0.0f;

    if (rotors.atRest())
    {
        // Rotors at rest: a dry mono pass, the lines and filters left as they are.
        left = x;
        right = x;
        writeIndex = (writeIndex + 1) & (lineLength - 1);
        return;
    }

    const auto k = passConstants (settings.leslieSpeed, sampleRate);
    const float hornAngle = rotors.hornAngle, drumAngle = rotors.drumAngle; // radians
    float arguments[3], sines[3]; // radians; their sines
    tapArguments (hornAngle, drumAngle, arguments);
    sinekernel::librarySines (arguments, sines, 3, mathMode);
    const RotorTrig trig { std::cos (hornAngle), std::cos (hornAngle + pi), std::cos (drumAngle), std::cos (drumAngle + pi),
                           sines[0], sines[1], sines[2] };
    float sumL, sumR;
    rotorSums (x, k, trig, sumL, sumR);

    left = cabinetFilters (cabinetSaturation (sumL, sinekernel::hyperbolicTangent (cabinetArgument (sumL), mathMode)), bodyLeft, toneLeft, k.w3500);
    right = cabinetFilters (cabinetSaturation (sumR, sinekernel::hyperbolicTangent (cabinetArgument (sumR), mathMode)), bodyRight, toneRight, k.w3500);

    writeIndex = (writeIndex + 1) & (lineLength - 1);
}

LeslieSimulator::BlockConstants LeslieSimulator::blockConstants (const Settings& settings) const noexcept
{
    BlockConstants block;
    block.filters = passConstants (settings.leslieSpeed, sampleRate);
    block.hornTarget = usableTarget (settings.hornTargetSpeed);
    block.drumTarget = usableTarget (settings.drumTargetSpeed);
    // The farthest a tap reads back: 0.8 ms, the interpolation's next slot and a margin.
    block.tapReach = std::min (0.8f * sampleRate / 1000.0f, maxDelaySamples) + 3.0f;
    return block;
}

void LeslieSimulator::process (std::span<const float> mono, std::span<float> left, std::span<float> right,
                               const Settings& settings) noexcept
{
    const auto block = blockConstants (settings);
    const size_t n = mono.size();
    for (size_t start = 0; start < n; start += maxPass)
    {
        const size_t count = std::min (static_cast<size_t> (maxPass), n - start);
        processPass (mono.subspan (start, count), left.subspan (start, count), right.subspan (start, count), block);
    }
}

void LeslieSimulator::processPass (std::span<const float> mono, std::span<float> left, std::span<float> right,
                                   const BlockConstants& block) noexcept
{
    const int count = static_cast<int> (mono.size());
    // A local of its own, so that the compiler sees that no output or state aliases it.
    PassScratch scratch;

    // A rotor that turns and is driven toward a turning speed cannot come
    // to rest within the pass: each step lands between its speed and its
    // target. With the rotors turning throughout, the pass goes stage by
    // stage: the band split writes every sample into the lines, then the
    // taps are read many at a time, then the horn filters run. No tap
    // reaches back as far as the pass reaches ahead, so each reads what it
    // would sample by sample.
    const bool turning = (rotors.hornSpeed > restSpeed && block.hornTarget > restSpeed)
                         || (rotors.drumSpeed > restSpeed && block.drumTarget > restSpeed);
    const bool staged = turning && static_cast<float> (count) + block.tapReach < static_cast<float> (lineLength);
    const int firstWritten = writeIndex;

    moveRotors (mono, staged, block, scratch);
    trigOfAngles (count, scratch);
    if (staged)
        stagedSums (firstWritten, count, block.filters, scratch);
    else
        sampleSums (mono, left, right, block.filters, scratch);

    for (int i = 0; i < 2 * count; ++i)
        scratch.tangents[i] = cabinetArgument (scratch.sums[i]);
    sinekernel::hyperbolicTangents (scratch.tangents, scratch.tangents, 2 * count, mathMode);
    cabinetSide (left, 0, bodyLeft, toneLeft, block.filters.w3500, scratch);
    cabinetSide (right, 1, bodyRight, toneRight, block.filters.w3500, scratch);
}

inline void LeslieSimulator::moveRotors (std::span<const float> mono, bool staged, const BlockConstants& block,
                                         PassScratch& scratch) noexcept
{
    // The rotors' motion does not depend on the sound: every angle first,
    // the motion and the band split in registers, their chains side by side.
    const int count = static_cast<int> (mono.size());
    const float sr = sampleRate;        // Hz
    const float invRate = samplePeriod; // seconds per sample
    const float hornTarget = block.hornTarget, drumTarget = block.drumTarget; // revolutions per second
    const float w800 = block.filters.w800;
    Rotors r = rotors;
    float low1 = crossoverLow1, low2 = crossoverLow2; // signal units
    int w = writeIndex;                               // slot of the lines
    for (int i = 0; i < count; ++i)
    {
        r.step (hornTarget, drumTarget, invRate, sr);
        scratch.atRest[i] = r.atRest();
        scratch.angles[4 * i] = r.hornAngle;
        scratch.angles[4 * i + 1] = r.hornAngle + pi;
        scratch.angles[4 * i + 2] = r.drumAngle;
        scratch.angles[4 * i + 3] = r.drumAngle + pi;
        if (staged)
        {
            // A NaN or infinity would stay in the lines and filters for good.
            const float x = mono[(size_t) i];
            splitBands (std::isfinite (x) ? x : 0.0f, w800, low1, low2, hornLine[(size_t) w], drumLine[(size_t) w]);
            w = (w + 1) & (lineLength - 1);
        }
    }
    rotors = r;
    crossoverLow1 = low1;
    crossoverLow2 = low2;
    writeIndex = w;
}

inline void LeslieSimulator::trigOfAngles (int count, PassScratch& scratch) const noexcept
{
    for (int i = 0; i < count; ++i)
        tapArguments (scratch.angles[4 * i], scratch.angles[4 * i + 2], scratch.tapAngles + 3 * i);
    sinekernel::librarySines (scratch.tapAngles, scratch.tapSines, 3 * count, mathMode);
    sinekernel::cosinesOfFloats (scratch.angles, scratch.cosines, 4 * count, mathMode);
    const float* c = scratch.cosines;
    const float* s = scratch.tapSines;
    for (int i = 0; i < count; ++i)
        scratch.trig[i] = { c[4 * i], c[4 * i + 1], c[4 * i + 2], c[4 * i + 3], s[3 * i], s[3 * i + 1], s[3 * i + 2] };
}

inline void LeslieSimulator::stagedSums (int firstWritten, int count, const PassConstants& k, PassScratch& scratch) noexcept
{
    alignas (64) float delays[3][maxPass]; // ms: main horn tap, second horn tap, drum tap
    alignas (64) float taps[3][maxPass];   // their readings
    for (int i = 0; i < count; ++i)
    {
        const auto d = tapDelays (scratch.trig[i]);
        delays[0][i] = d.main;
        delays[1][i] = d.second;
        delays[2][i] = d.drum;
    }
    const delaytaps::Line horn { hornLine.data(), lineLength, k.sampleRate, maxDelaySamples };
    const delaytaps::Line drum { drumLine.data(), lineLength, k.sampleRate, maxDelaySamples };
    const auto n = static_cast<size_t> (count);
    delaytaps::read (horn, firstWritten, { delays[0], n }, taps[0]);
    delaytaps::read (horn, firstWritten, { delays[1], n }, taps[1]);
    delaytaps::read (drum, firstWritten, { delays[2], n }, taps[2]);

    for (int i = 0; i < count; ++i)
        mixTaps (taps[0][i], taps[1][i], taps[2][i], k, scratch.trig[i], scratch.sums[2 * i], scratch.sums[2 * i + 1]);
}

inline void LeslieSimulator::sampleSums (std::span<const float> mono, std::span<float> left, std::span<float> right,
                                         const PassConstants& k, PassScratch& scratch) noexcept
{
    for (size_t i = 0; i < mono.size(); ++i)
    {
        // A NaN or infinity would stay in the lines and filters for good.
        const float x = std::isfinite (mono[i]) ? mono[i] : 0.0f;

        if (scratch.atRest[i])
        {
            // Rotors at rest: a dry mono pass, the lines and filters left as they are.
            left[i] = x;
            right[i] = x;
            scratch.sums[2 * i] = 0.0f;
            scratch.sums[2 * i + 1] = 0.0f;
        }
        else
        {
            rotorSums (x, k, scratch.trig[i], scratch.sums[2 * i], scratch.sums[2 * i + 1]);
        }

        writeIndex = (writeIndex + 1) & (lineLength - 1);
    }
}

inline void LeslieSimulator::cabinetSide (std::span<float> out, int side, float& bodyState, float& toneState, float w3500,
                                          const PassScratch& scratch) noexcept
{
    // The filter states in registers (the outputs could otherwise alias them).
    float body = bodyState, tone = toneState; // signal units
    for (size_t i = 0; i < out.size(); ++i)
        if (! scratch.atRest[i])
            out[i] = cabinetFilters (cabinetSaturation (scratch.sums[2 * i + (size_t) side], scratch.tangents[2 * i + (size_t) side]), body, tone, w3500);
    bodyState = body;
    toneState = tone;
}
