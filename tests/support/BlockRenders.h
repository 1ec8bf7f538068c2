#pragma once

#include "EventBlocks.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <algorithm>
#include <optional>
#include <utility>
#include <vector>

// The same MIDI played through a prepared processor (the organ's own, or a
// plug-in a host loaded) in blocks of other sizes, for tests that the sound
// does not depend on the host's block size.
namespace blockrenders
{
// A MIDI message at a sample from the render's start.
struct TimedMessage
{
    int sample;
    juce::MidiMessage message;
};

using eventblocks::blockSizePatterns;

// `length` stereo samples in blocks whose sizes repeat `blockSizes` (none above
// the size the processor was prepared for), each block given the events that
// fall inside it.
inline juce::AudioBuffer<float> render (juce::AudioProcessor& processor, const std::vector<TimedMessage>& events, int length,
                                        const std::vector<int>& blockSizes)
{
    juce::AudioBuffer<float> out (2, length);
    out.clear();
    eventblocks::forEachBlock (length, blockSizes, events, &TimedMessage::sample,
                               [&] (int start, int count, std::span<const TimedMessage> inBlock) {
        juce::MidiBuffer midi;
        for (const auto& e : inBlock)
            midi.addEvent (e.message, e.sample - start);
        juce::AudioBuffer<float> block (out.getArrayOfWritePointers(), 2, start, count);
        processor.processBlock (block, midi);
    });
    return out;
}

// The first (channel, sample) where two renders differ, if any.
inline std::optional<std::pair<int, int>> firstDifference (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
{
    for (int c = 0; c < 2; ++c)
        for (int n = 0; n < a.getNumSamples(); ++n)
            if (a.getSample (c, n) != b.getSample (c, n))
                return std::make_pair (c, n);
    return std::nullopt;
}
} // namespace blockrenders
