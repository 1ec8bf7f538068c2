/*
 * Maps one decoded controller message to at most one parameter change, in the normalised 0-to-1
 * form that setValueNotifyingHost takes. Drawbar controllers go through drawbarPosition and are
 * then divided by 8. The mod wheel, the sustain pedal and controller 80 map to fixed values. Any
 * other message kind or controller number yields nothing.
 */
#include "MidiControllerMap.h"

#include <cmath>

namespace
{
constexpr int firstInvertedDrawbarController = 21; // 21 to 29, drawbar0 to drawbar8
constexpr int firstDirectDrawbarController = 41;   // 41 to 49, drawbar0 to drawbar8

constexpr float leslieFast = 0.85f; // leslieSpeed, normalised: inside the fast zone
constexpr float leslieSlow = 0.15f; // leslieSpeed, normalised: inside the slow zone

ParameterChange drawbarChange (int drawbar, int value) noexcept
{
    const auto parameter = static_cast<ParameterIndex::Index> (ParameterIndex::drawbar0 + drawbar);
    // Controller value 100 gives 100 / 127 × 8 ≈ 6.30, which rounds to 6, then 6 × 0.125 = 0.75.
    return { parameter, MidiControllerMap::drawbarPosition (value) * 0.125f };
}

ParameterChange brakeChange (int value) noexcept
{
    // The brake engages from 64 up; 0 to 63 releases it.
    return { ParameterIndex::leslieBrake, value >= 64 ? 1.0f : 0.0f };
}
} // namespace

float MidiControllerMap::drawbarPosition (int value) noexcept
{
    return std::round (static_cast<float> (value) / 127.0f * 8.0f);
}

std::optional<ParameterChange> MidiControllerMap::parameterChangeFor (const ChannelMessage& message, OrganType organType) noexcept
{
    if (message.kind != ChannelMessage::controller)
        return std::nullopt;

    const bool isB3 = organType == OrganType::b3;
    const int number = message.number;
    const int value = message.value;

    // The direct range is checked first. The two ranges do not overlap, so the order changes no
    // result.
    if (number >= firstDirectDrawbarController && number < firstDirectDrawbarController + numDrawbars)
        return drawbarChange (number - firstDirectDrawbarController, value);
    if (number >= firstInvertedDrawbarController && number < firstInvertedDrawbarController + numDrawbars)
        return drawbarChange (number - firstInvertedDrawbarController, 127 - value);

    switch (number)
    {
        case 1: // modulation wheel
            if (isB3)
                return ParameterChange { ParameterIndex::leslieSpeed, value >= 64 ? leslieFast : leslieSlow };
            break;
        case 64: // sustain pedal
            if (isB3)
                return brakeChange (value);
            break;
        // Controller 80 brakes with every organ type; controllers 1 and 64 fall through to nothing
        // unless the type is B3.
        case 80:
            return brakeChange (value);
        default:
            break;
    }
    return std::nullopt;
}
