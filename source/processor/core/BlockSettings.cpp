/*
 * Turns one block's clamped raw parameter values into the settings the engines read. Choice
 * indices are cast to their enums, percentages are divided by 100, positions are scaled to 0 to 1,
 * and switches count as on above 0.5. The values derived from them are computed here once per
 * block rather than per sample: the focus gain target, the two rotor target speeds from
 * rotorTargets, the drive's makeup gain and the envelope steps at the given rate.
 */
#include "BlockSettings.h"

BlockSettings BlockSettings::fromRawValues (const RawParameterValues& raw, bool editorAttention, double sampleRate) noexcept
{
    BlockSettings s;
    // The cast through int truncates, so a value of 1.0 gives the enumerator with index 1.
    s.organType = static_cast<OrganType> (static_cast<int> (raw[ParameterIndex::organType]));

    for (int i = 0; i < numDrawbars; ++i)
        s.drawbars[(size_t) i] = raw[(size_t) (ParameterIndex::drawbar0 + i)] * 0.125f;

    s.leslieSpeed = raw[ParameterIndex::leslieSpeed] / 100.0f;
    s.drive = raw[ParameterIndex::drive] / 100.0f;
    s.driveType = static_cast<DriveType> (static_cast<int> (raw[ParameterIndex::driveType]));
    s.volume = raw[ParameterIndex::volume] / 100.0f;
    s.percussion = raw[ParameterIndex::percussion] > 0.5f;
    s.keyClick = raw[ParameterIndex::keyClick] / 100.0f;
    s.chorus = raw[ParameterIndex::chorus] / 100.0f;
    s.reverb = raw[ParameterIndex::reverb] / 100.0f;
    s.focusMode = raw[ParameterIndex::focusMode] > 0.5f;
    s.leslieBrake = raw[ParameterIndex::leslieBrake] > 0.5f;
    s.percSoft = raw[ParameterIndex::percSoft] > 0.5f;
    s.percFast = raw[ParameterIndex::percFast] > 0.5f;
    // Only index 1 selects third; any other index falls back to second.
    s.percHarmonic = static_cast<int> (raw[ParameterIndex::percHarmonic]) == 1 ? PercHarmonic::third : PercHarmonic::second;
    s.paradiseMod = raw[ParameterIndex::paradiseMod] > 0.5f;

    // The output is muted only when focus mode is on and the editor reports nobody looking.
    s.focusGainTarget = (s.focusMode && ! editorAttention) ? 0.0f : 1.0f;

    const auto targets = rotorTargets (s.leslieSpeed, s.leslieBrake);
    s.hornTargetSpeed = targets.horn;
    s.drumTargetSpeed = targets.drum;

    // Drive 0.5 gives 1 / (0.5 × 6 + 1) = 0.25.
    s.driveMakeup = 1.0f / (s.drive * 6.0f + 1.0f);

    const float rate = static_cast<float> (sampleRate);
    // At 48000 Hz this is 1 / 240, so the attack takes 240 samples (5 ms); the release step is 1 /
    // 1200.
    s.voiceAttackStep = 1.0f / (rate * 0.005f);
    s.voiceReleaseStep = 1.0f / (rate * 0.025f);
    return s;
}

BlockSettings::RotorTargets BlockSettings::rotorTargets (float leslieSpeed, bool leslieBrake) noexcept
{
    // The brake is tested first, so it wins over any speed position.
    if (leslieBrake)
        return { 0.0f, 0.0f };

    if (leslieSpeed >= 0.46f && leslieSpeed <= 0.54f)
        return { 0.0f, 0.0f };

    if (leslieSpeed < 0.46f)
        return { 0.8f, 0.67f };

    return { 6.7f, 5.7f };
}
