#pragma once

#include "DrawbarLevels.h"
#include "DriveType.h"
#include "OrganType.h"
#include "ParameterTable.h"
#include "PercHarmonic.h"

// Snapshot of every parameter and of the values derived from them, taken once at
// the start of a block, before the block's MIDI is handled; read-only afterwards.
// Each parameter's field carries its ID's name.
struct BlockSettings
{
    OrganType organType = OrganType::b3;
    DrawbarLevels drawbars {};   // drawbar0 to drawbar8: position / 8, 0 to 1
    float leslieSpeed = 0.0f;    // 0 to 1: slow below 0.46, stopped to 0.54, fast above
    float drive = 0.0f;          // 0 to 1
    DriveType driveType = DriveType::tube;
    float volume = 0.0f;         // 0 to 1
    bool percussion = false;
    bool percSoft = false;
    bool percFast = false;
    PercHarmonic percHarmonic = PercHarmonic::second;
    bool paradiseMod = false;
    float keyClick = 0.0f;       // 0 to 1
    bool leslieBrake = false;
    float chorus = 0.0f;         // 0 to 1
    float reverb = 0.0f;         // 0 to 1
    bool focusMode = false;

    float focusGainTarget = 1.0f; // linear gain, 0 or 1
    float hornTargetSpeed = 0.0f; // revolutions per second
    float drumTargetSpeed = 0.0f; // revolutions per second
    float driveMakeup = 1.0f;     // linear gain
    float voiceAttackStep = 0.0f; // envelope increment per sample (5 ms attack)
    float voiceReleaseStep = 0.0f; // envelope decrement per sample (25 ms release)

    static BlockSettings fromRawValues (const RawParameterValues& raw, bool editorAttention, double sampleRate) noexcept;

    struct RotorTargets
    {
        float horn; // revolutions per second
        float drum; // revolutions per second
    };

    // The leslieSpeed position is a three-way switch: slow below 0.46, stopped
    // from 0.46 to 0.54, fast above; the brake stops both rotors whatever it says.
    static RotorTargets rotorTargets (float leslieSpeed, bool leslieBrake) noexcept;
};
