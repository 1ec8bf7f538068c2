#pragma once

#include "ChannelMessage.h"
#include "OrganType.h"
#include "ParameterTable.h"

#include <optional>

// A parameter that a MIDI controller moves, and where to: a normalised value,
// 0 to 1, as a host's parameter takes it.
struct ParameterChange
{
    ParameterIndex::Index parameter;
    float normalisedValue;
};

// The controllers that move parameters: 41 to 49 move the drawbars directly,
// 21 to 29 inverted (a fader at the top pushes its drawbar in), both in whole
// drawbar steps; with type "B3" the modulation wheel (1) sets the rotary
// speaker slow or fast and the sustain pedal (64) works its brake, which
// controller 80 does with every type. A controller moves at most one
// parameter; the change is heard from the next block on.
class MidiControllerMap
{
public:
    static std::optional<ParameterChange> parameterChangeFor (const ChannelMessage& message, OrganType organType) noexcept;

    // A controller value 0 to 127 as a drawbar position 0 to 8, halves rounded away from zero.
    static float drawbarPosition (int value) noexcept;
};
