/*
 * Builds the table of all parameters from four small constructors, one per kind, and turns
 * normalised host values into raw ones the way the plug-in's parameters do. fromNormalised clamps,
 * scales and snaps a 0-to-1 value into a parameter's range; toNormalised maps a raw value back.
 * rawValueOf chains them to copy the host's round trip, and defaultParameterValues copies each
 * entry's default into a snapshot.
 */
#include "ParameterTable.h"

#include <algorithm>
#include <cmath>

namespace
{
// The counts passed to choice below (4, 3 and 2) must match the lengths of these arrays.
constexpr const char* organTypes[] = { "B3", "FARFISA", "VOX", "CHURCH" };
constexpr const char* driveTypes[] = { "TUBE", "FUZZ", "CRUNCH" };
constexpr const char* percHarmonics[] = { "2nd", "3rd" };

// The range runs over the indices 0 to count - 1 in whole steps, so the four organ types span 0 to
// 3.
constexpr ParameterSpec choice (const char* id, const char* name, const char* const* texts, int count, int defaultIndex)
{
    return { id, name, ParameterKind::choice, 0.0f, float (count - 1), 1.0f, float (defaultIndex), texts, count };
}

// Drawbars move in whole steps from 0 to 8.
constexpr ParameterSpec drawbar (const char* id, const char* name, float defaultValue)
{
    return { id, name, ParameterKind::floating, 0.0f, 8.0f, 1.0f, defaultValue };
}

// 0 to 100 in tenths.
constexpr ParameterSpec percent (const char* id, const char* name, float defaultValue)
{
    return { id, name, ParameterKind::floating, 0.0f, 100.0f, 0.1f, defaultValue };
}

// Toggles snap to 0 or 1, and their default is stored as that number.
constexpr ParameterSpec toggle (const char* id, const char* name, bool defaultOn)
{
    return { id, name, ParameterKind::toggle, 0.0f, 1.0f, 1.0f, defaultOn ? 1.0f : 0.0f };
}
} // namespace

// Each entry's position must match its ParameterIndex value, since defaultParameterValues and the
// raw snapshot read the table by position.
const std::array<ParameterSpec, numParameters> parameterTable {
    choice ("organType", "Organ Type", organTypes, 4, 0),
    // Drawbars are named by their footage, lowest first: 16' and 8' out, 4' at 6.
    drawbar ("drawbar0", "16'", 8.0f),
    drawbar ("drawbar1", "5-1/3'", 0.0f),
    drawbar ("drawbar2", "8'", 8.0f),
    drawbar ("drawbar3", "4'", 6.0f),
    drawbar ("drawbar4", "2-2/3'", 0.0f),
    drawbar ("drawbar5", "2'", 0.0f),
    drawbar ("drawbar6", "1-3/5'", 0.0f),
    drawbar ("drawbar7", "1-1/3'", 0.0f),
    drawbar ("drawbar8", "1'", 0.0f),
    percent ("leslieSpeed", "Leslie Speed", 40.0f),
    percent ("drive", "Drive", 20.0f),
    choice ("driveType", "Drive Type", driveTypes, 3, 0),
    percent ("volume", "Volume", 80.0f),
    toggle ("percussion", "Percussion", true),
    toggle ("percSoft", "Perc Soft", false),
    toggle ("percFast", "Perc Fast", true),
    choice ("percHarmonic", "Perc Harmonic", percHarmonics, 2, 1),
    toggle ("paradiseMod", "Paradise Mod", false),
    percent ("keyClick", "Key Click", 50.0f),
    toggle ("leslieBrake", "Leslie Brake", false),
    percent ("chorus", "Chorus/Vibrato", 30.0f),
    percent ("reverb", "Reverb", 25.0f),
    toggle ("focusMode", "Focus Mode", false),
};

namespace
{
// A normalised value in the range, snapped to the step (every range is
// linear). A choice rounds halves to even, as the framework's choices do.
float fromNormalised (const ParameterSpec& p, float normalised) noexcept
{
    // The clamp keeps a host value outside 0 to 1 from scaling past either end.
    normalised = std::clamp (normalised, 0.0f, 1.0f);
    if (p.kind == ParameterKind::choice)
        return static_cast<float> (std::nearbyint (std::clamp (normalised * p.maximum, 0.0f, p.maximum)));

    float value = p.minimum + (p.maximum - p.minimum) * normalised;
    if (p.step > 0.0f)
        value = p.minimum + p.step * std::floor ((value - p.minimum) / p.step + 0.5f);
    // Pins the result to the ends, so a snap that float arithmetic puts just past an end returns
    // the end itself.
    return value <= p.minimum ? p.minimum : (value >= p.maximum ? p.maximum : value);
}

float toNormalised (const ParameterSpec& p, float value) noexcept
{
    // Every range in the table has a nonzero width, so this division is defined.
    return std::clamp ((value - p.minimum) / (p.maximum - p.minimum), 0.0f, 1.0f);
}
} // namespace

RawParameterValues defaultParameterValues() noexcept
{
    RawParameterValues raw {};
    // The snapshot and the table both hold numParameters entries.
    for (size_t i = 0; i < raw.size(); ++i)
        raw[i] = parameterTable[i].defaultValue;
    return raw;
}

float rawValueOf (const ParameterSpec& parameter, float normalised) noexcept
{
    // A toggle reports the normalised value it was given; the others report
    // their snapped value's position in the range.
    const float reported = parameter.kind == ParameterKind::toggle ? normalised
                                                                   : toNormalised (parameter, fromNormalised (parameter, normalised));
    return fromNormalised (parameter, reported);
}
