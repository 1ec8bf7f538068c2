#pragma once

#include "DriveType.h"
#include "SineKernel.h"

#include <span>

// The drive stage: a pre-gain, one of three saturation characters and the
// make-up gain, in place. It keeps no state; the caller applies the 1 %
// threshold below which the stage is left out.
class DriveStage
{
public:
    struct Settings
    {
        float drive = 0.0f;                    // 0 to 1; the pre-gain is 1 + 15 drive
        DriveType driveType = DriveType::tube;
        float makeupGain = 1.0f;               // linear gain after the shaping
    };

    // The shaping does not depend on the rate and there is no state to size
    // or clear.
    void prepare (double) noexcept {}
    void reset() noexcept {}

    // Each sample pre-gained, shaped by the character and times the make-up
    // gain; the tube character's tangents are worked out many samples at a time.
    void process (std::span<float> samples, const Settings& settings) noexcept;

    // The arithmetic of the tube character's tangents: the engines' own kernel
    // (the default) or the C library's single-precision tanh.
    void setMathMode (MathMode mode) noexcept { mathMode = mode; }

    // Samples per pass of the scratch arrays.
    static constexpr int maxPass = 256;

private:
    // The fuzz and crunch characters (and the pre-gain alone for a value
    // outside the choices) of one sample.
    static float shapeWithoutTangents (float sample, float drive, DriveType type) noexcept;
    void processTube (std::span<float> samples, const Settings& settings) const noexcept;

    // The tube character: a soft clip of the pre-gained sample x whose
    // negative half is flattened harder, plus a touch of its own second stage.
    static float tubeArgument (float x) noexcept { return x > 0.0f ? x : 1.3f * x; }
    static float tubeFirst (float x, float tangent) noexcept { return x > 0.0f ? tangent : tangent / 1.3f; }
    static float tubeSecond (float y, float tangent) noexcept { return y + 0.1f * tangent; }

    MathMode mathMode = MathMode::fast;
};
