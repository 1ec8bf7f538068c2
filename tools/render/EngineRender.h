#pragma once

#include "MidiRenderer.h"

#include <utility>
#include <vector>

// The organ engine alone, without a plug-in or a host: the same object the
// plug-in plays, given each block's settings from parameters kept here and
// moved by MIDI controllers the way the plug-in's parameters move, so that it
// renders any MIDI file exactly as the built plug-in does.
namespace EngineRender
{
// Parameters are named as the plug-in shows them to hosts, with normalised
// values. False, with `error` set, for a name the organ does not have.
bool render (const juce::MidiMessageSequence& sequence,
             const MidiRenderer::Settings& settings,
             const std::vector<std::pair<juce::String, float>>& parameterSettings,
             MidiRenderer::Result& result,
             juce::String& error,
             const std::function<void (double)>& progress = {});
} // namespace EngineRender
