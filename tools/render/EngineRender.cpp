#include "EngineRender.h"

#include "BlockSettings.h"
#include "OrganEngine.h"
#include "ParameterTable.h"

#include <memory>

namespace EngineRender
{
namespace
{
int indexOfName (const juce::String& name)
{
    for (size_t i = 0; i < parameterTable.size(); ++i)
        if (name == parameterTable[i].name)
            return (int) i;
    return -1;
}
} // namespace

bool render (const juce::MidiMessageSequence& sequence,
             const MidiRenderer::Settings& settings,
             const std::vector<std::pair<juce::String, float>>& parameterSettings,
             MidiRenderer::Result& result,
             juce::String& error,
             const std::function<void (double)>& progress)
{
    auto raw = defaultParameterValues();
    for (const auto& [name, value] : parameterSettings)
    {
        const int index = indexOfName (name);
        if (index < 0)
        {
            error = "the organ has no parameter named \"" + name + "\"";
            return false;
        }
        raw[(size_t) index] = rawValueOf (parameterTable[(size_t) index], value);
    }

    // The plug-in's output bus as the render tool sets it up: mono for one
    // channel, else stereo, further channels left silent.
    const int pluginChannels = settings.channels == 1 ? 1 : 2;

    auto engine = std::make_unique<OrganEngine>();
    engine->prepare (settings.sampleRate);
    const auto processBlock = [&] (juce::AudioBuffer<float>& block, juce::MidiBuffer& midi)
    {
        // As the plug-in's own block does: denormals flush to zero.
        const juce::ScopedNoDenormals noDenormals;
        // A host that never opens the editor: the organ counts as attended.
        const auto blockSettings = BlockSettings::fromRawValues (raw, true, engine->getSampleRate());
        engine->process (blockSettings, midi, block.getArrayOfWritePointers(), pluginChannels, block.getNumSamples(),
                         [&raw] (const ParameterChange& change)
                         { raw[(size_t) change.parameter] = rawValueOf (parameterTable[(size_t) change.parameter], change.normalisedValue); });
    };

    result = MidiRenderer::renderBlocks (processBlock, juce::jmax (settings.channels, pluginChannels), sequence, settings, progress);
    return true;
}
} // namespace EngineRender
