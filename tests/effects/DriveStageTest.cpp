/*
 * Tests DriveStage's three drive characters against their formulas: exact values for TUBE and
 * FUZZ, crunch's quantising and noise gate, and the fallback for character values outside the
 * enum. It also checks that the fast kernels stay close to the library's tanh. Finally, a whole
 * block must match the same samples run one at a time. Each sample goes through a freshly prepared
 * stage with a make-up gain of 1, so each case sees the bare curve.
 */
#include "DriveStage.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace
{
// A single input to a single output, checked within the given tolerance.
struct DriveCase
{
    DriveType type;
    float amount;
    float input;
    float expected; // after the make-up gain 1 / (1 + 6 amount)
    float tolerance;
};

// One sample through a stage, without make-up gain.
float driven (float input, float amount, DriveType type, MathMode mode = MathMode::fast)
{
    // A new stage for each sample, so no earlier input can change the result.
    DriveStage stage;
    stage.prepare (48000.0);
    stage.setMathMode (mode);
    stage.process ({ &input, 1 }, { .drive = amount, .driveType = type, .makeupGain = 1.0f });
    return input;
}

float drivenWithMakeup (float input, float amount, DriveType type)
{
    // The make-up gain is 1 / (1 + 6 d): a drive of 0.5 gives 0.25 and a drive of 1 gives 1/7,
    // which is why several expected values are divided by 7.
    return driven (input, amount, type) * (1.0f / (amount * 6.0f + 1.0f));
}
} // namespace

TEST (DriveStage, CharactersMatchTheirCurves)
{
    // The first FUZZ input, 0.8 / 8.5, comes out of the 8.5 pre-gain as exactly 0.8.
    const DriveCase cases[] = {
        // TUBE at d = 0.5: pre-gain 8.5, make-up 0.25, asymmetric halves.
        { DriveType::tube, 0.5f, 0.2f, 0.2577f, 1.0e-4f },
        { DriveType::tube, 0.5f, -0.2f, -0.2104f, 1.0e-4f },
        // TUBE saturates to 1 + 0.1 tanh 2 and -1/1.3 + 0.1 tanh(-2/1.3).
        { DriveType::tube, 1.0f, 100.0f, 1.0964f / 7.0f, 1.0e-4f },
        { DriveType::tube, 1.0f, -100.0f, -0.8604f / 7.0f, 1.0e-4f },
        // FUZZ: anything at or beyond the clip gives +-0.63104 before make-up.
        { DriveType::fuzz, 0.5f, 0.8f / 8.5f, 0.63104f * 0.25f, 1.0e-6f },
        { DriveType::fuzz, 1.0f, -3.0f, -0.63104f / 7.0f, 1.0e-6f },
        // Zero stays zero in every character.
        { DriveType::tube, 0.7f, 0.0f, 0.0f, 0.0f },
        { DriveType::fuzz, 0.7f, 0.0f, 0.0f, 0.0f },
        { DriveType::crunch, 0.7f, 0.0f, 0.0f, 0.0f },
    };

    for (const auto& c : cases)
        EXPECT_NEAR (drivenWithMakeup (c.input, c.amount, c.type), c.expected, c.tolerance)
            << "type " << static_cast<int> (c.type) << " amount " << c.amount << " input " << c.input;
}

TEST (DriveStage, CrunchQuantisesToSixtyFourthsAndGatesQuietInput)
{
    // amount 0 leaves the pre-gain at 1, so the input is the pre-gained value.
    const auto c = DriveType::crunch;
    // At amount 0 the pre-gain is 1. An input of 1/128, half a sixty-fourth, comes out as a whole
    // sixty-fourth, while 1/129, just below it, is gated to zero.
    EXPECT_EQ (driven (1.0f / 129.0f, 0.0f, c), 0.0f);
    EXPECT_EQ (driven (-1.0f / 129.0f, 0.0f, c), 0.0f);
    EXPECT_EQ (driven (1.0f / 128.0f, 0.0f, c), 1.0f / 64.0f);
    EXPECT_EQ (driven (0.5f, 0.0f, c), 0.5f);
    // The knee: 1.0 gives 0.8 (quantised to 51/64), 2.0 about 0.9111 (58/64).
    EXPECT_EQ (driven (1.0f, 0.0f, c), 51.0f / 64.0f);
    EXPECT_EQ (driven (2.0f, 0.0f, c), 58.0f / 64.0f);
    EXPECT_EQ (driven (-2.0f, 0.0f, c), -58.0f / 64.0f);

    // At amount 0.3, every output across the sweep must be a whole multiple of 1/64 and no larger
    // than 1 in magnitude.
    for (float x = -4.0f; x <= 4.0f; x += 0.01f)
    {
        const float y = driven (x, 0.3f, c);
        EXPECT_EQ (y * 64.0f, std::round (y * 64.0f));
        EXPECT_LE (std::abs (y), 1.0f);
    }
}

TEST (DriveStage, UnknownCharacterAppliesOnlyThePreGain)
{
    // Character values 3 and -1 are outside the enum. Only the pre-gain 1 + 15 × 0.5 = 8.5 acts,
    // so 0.1 becomes 0.85.
    EXPECT_FLOAT_EQ (driven (0.1f, 0.5f, static_cast<DriveType> (3)), 0.85f);
    EXPECT_FLOAT_EQ (driven (0.1f, 0.5f, static_cast<DriveType> (-1)), 0.85f);
}

TEST (DriveStage, TubeReferenceModeIsTheLibraryTanhAndTheKernelAgreesWithIt)
{
    for (float x = -3.0f; x <= 3.0f; x += 0.00731f)
    {
        // The reference curve: the pre-gain 1 + 15 d, tanh for positive values, a gentler tanh
        // (1.3 x) / 1.3 for the rest, and then a tenth of tanh (2 y) added.
        const float pre = x * (1.0f + 15.0f * 0.4f);
        float y = pre > 0.0f ? std::tanh (pre) : std::tanh (1.3f * pre) / 1.3f;
        y = y + 0.1f * std::tanh (2.0f * y);

        // Reference mode must equal the library formula bit for bit; the fast kernel only has to
        // come within 2.5e-7.
        EXPECT_EQ (driven (x, 0.4f, DriveType::tube, MathMode::reference), y) << x;
        EXPECT_NEAR (driven (x, 0.4f, DriveType::tube), y, 2.5e-7f) << x;
    }
}

TEST (DriveStage, BlocksGiveTheSamplesOfOneSampleAtATime)
{
    std::vector<float> input (600);
    for (size_t i = 0; i < input.size(); ++i)
        input[i] = 0.9f * std::sin (0.05f * static_cast<float> (i)) * (static_cast<float> (i % 37) / 18.0f);

    for (const auto mode : { MathMode::reference, MathMode::fast })
        for (const auto type : { DriveType::tube, DriveType::fuzz, DriveType::crunch })
        {
            auto block = input;
            DriveStage stage;
            stage.prepare (48000.0);
            stage.setMathMode (mode);
            stage.process (block, { .drive = 0.4f, .driveType = type, .makeupGain = 0.3f });
            for (size_t i = 0; i < input.size(); ++i)
                ASSERT_EQ (block[i], driven (input[i], 0.4f, type, mode) * 0.3f) << "type " << static_cast<int> (type) << ", sample " << i;
        }
}
