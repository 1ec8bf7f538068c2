/*
 * Hosts a VST3 instrument and renders a MIDI sequence through it offline. loadPlugin builds and
 * prepares the instance, and readMidiFile merges a file's tracks into one sequence timed in
 * seconds. render sizes a scratch buffer for the plug-in and hands its processBlock to
 * renderBlocks. renderBlocks walks the sequence block by block: it feeds each block its events,
 * copies the kept channels into one buffer for the whole render, and times the processing per
 * block or over the whole run, after which measureLevels fills in peak and RMS. writeWav stores
 * the audio as 32-bit float, and the CPU clock helpers subtract a once-measured cost of reading
 * that clock.
 */
#include "MidiRenderer.h"

#include <algorithm>
#include <ctime>
#include <vector>

namespace MidiRenderer
{
// Joins the POSIX per-thread CPU clock's whole seconds and nanoseconds into one double, so 2 s and
// 500000000 ns give 2.5.
double threadCpuSeconds()
{
    timespec t {};
    clock_gettime (CLOCK_THREAD_CPUTIME_ID, &t);
    return (double) t.tv_sec + (double) t.tv_nsec * 1.0e-9;
}

double cpuSecondsSince (double start)
{
    const double end = threadCpuSeconds();

    // The median of many back-to-back readings: the time one reading adds
    // to the interval between two. Worked out once, after the first interval
    // has closed.
    static const double readingCost = [] {
        std::vector<double> costs (2001);
        for (auto& c : costs)
        {
            const double a = threadCpuSeconds();
            c = threadCpuSeconds() - a;
        }
        // nth_element only partly sorts, but it puts the 1001st smallest of the 2001 costs at
        // index 1000, which is the exact median; unlike a mean, the median ignores the few
        // readings that a preemption or an interrupt stretches.
        std::nth_element (costs.begin(), costs.begin() + 1000, costs.end());
        return costs[1000];
    }();
    // Clamped at zero because a short interval can come out below the median cost: with a cost of
    // 1 µs, a 10 µs interval gives 9 µs and a 0.8 µs interval gives 0.
    return std::max (0.0, end - start - readingCost);
}

void reportProgress (const std::function<void (double)>& progress, int64_t doneSamples, int64_t totalSamples, double& lastReport)
{
    if (! progress)
        return;

    // lastReport starts at -1 in renderBlocks, so the first call always reports; after that a call
    // reports only once progress has moved 5 % past the last report (after 0.02 the next comes at
    // 0.07 or later), and the final call at 1.0 always reports.
    const double done = (double) doneSamples / (double) totalSamples;
    if (done - lastReport >= 0.05 || done >= 1.0)
    {
        progress (done);
        lastReport = done;
    }
}

std::unique_ptr<juce::AudioPluginInstance> loadPlugin (const juce::String& pathOrUri,
                                                      const Settings& settings,
                                                      juce::String& error)
{
    // LV2 plug-ins (named by their URIs) are hosted by Lv2Host instead: JUCE
    // 7.0.5's LV2 hosting leaves some instruments silent after their first block.
    if (pathOrUri.contains ("://"))
    {
        error = "an LV2 plug-in is hosted by Lv2Host, not here";
        return nullptr;
    }

    // Only the VST3 format is added, so getFormat (0) below is always that format.
    juce::AudioPluginFormatManager formats;
    formats.addFormat (new juce::VST3PluginFormat());
    // Relative paths are resolved against the working directory; a VST3 bundle is a folder, so
    // exists() rather than existsAsFile() is the test.
    const auto file = juce::File::getCurrentWorkingDirectory().getChildFile (pathOrUri);
    if (! file.exists())
    {
        error = "no plug-in at " + file.getFullPathName();
        return nullptr;
    }
    const juce::String identifier = file.getFullPathName();

    juce::OwnedArray<juce::PluginDescription> found;
    // The full path is the identifier that findAllTypesForFile matches against; found may receive
    // several descriptions, of which only the first is instantiated below.
    formats.getFormat (0)->findAllTypesForFile (found, identifier);

    // Where the format loads a bundle's module file rather than the bundle (as
    // JUCE's VST3 hosting does on Windows), the module is looked for inside it;
    // only inside a bundle, so that a mistyped folder is not searched through.
    if (found.isEmpty() && file.isDirectory() && file.hasFileExtension ("vst3"))
        for (const auto& module : formats.getFormat (0)->searchPathsForPlugins (juce::FileSearchPath (identifier), true, true))
            formats.getFormat (0)->findAllTypesForFile (found, module);

    if (found.isEmpty())
    {
        error = "no plug-in found for " + pathOrUri;
        return nullptr;
    }

    // createPluginInstance writes its own message into error on failure, and that message is
    // passed on unchanged.
    auto instance = formats.createPluginInstance (*found[0], settings.sampleRate, settings.blockSize, error);
    if (instance == nullptr)
        return nullptr;

    // Ask for the requested channel count; a plug-in that refuses it keeps its own layout.
    auto layout = instance->getBusesLayout();
    if (! layout.outputBuses.isEmpty())
    {
        // canonicalChannelSet maps a count to JUCE's default set, 1 to mono and 2 to stereo; only
        // the first output bus is changed.
        layout.outputBuses.getReference (0) = juce::AudioChannelSet::canonicalChannelSet (settings.channels);
        instance->setBusesLayout (layout);
    }

    // The rate and block size are set and prepareToPlay is called, so the instance is ready to
    // process when it is returned.
    instance->setRateAndBufferSizeDetails (settings.sampleRate, settings.blockSize);
    instance->prepareToPlay (settings.sampleRate, settings.blockSize);
    return instance;
}

bool readMidiFile (const juce::File& file, juce::MidiMessageSequence& sequence, juce::String& error)
{
    juce::FileInputStream in (file);
    juce::MidiFile midi;

    // A file that opens but is not a Standard MIDI File fails at readFrom; sequence is cleared
    // only afterwards, so it is left untouched on either failure.
    if (! in.openedOk() || ! midi.readFrom (in))
    {
        error = "cannot read the MIDI file " + file.getFullPathName();
        return false;
    }

    // Converted before merging, while each track still holds its own events, so the file's tempo
    // changes turn ticks into seconds for every track.
    midi.convertTimestampTicksToSeconds();
    sequence.clear();
    for (int t = 0; t < midi.getNumTracks(); ++t)
        sequence.addSequence (*midi.getTrack (t), 0.0);
    // Relinks each note-on to its matching note-off now that all the tracks share one sequence.
    sequence.updateMatchedPairs();
    return true;
}

Result render (juce::AudioPluginInstance& plugin,
               const juce::MidiMessageSequence& sequence,
               const Settings& settings,
               const std::function<void (double)>& progress)
{
    // The buffer must hold every channel the plug-in reads or writes, not just the ones kept: a
    // mono instrument asked for 2 channels gets a 2-channel buffer, and a stereo one asked for 1
    // also gets 2, of which only channel 0 is kept.
    const int processChannels = juce::jmax (settings.channels,
                                            plugin.getTotalNumOutputChannels(),
                                            plugin.getTotalNumInputChannels());
    return renderBlocks ([&plugin] (juce::AudioBuffer<float>& block, juce::MidiBuffer& midi) { plugin.processBlock (block, midi); },
                         processChannels, sequence, settings, progress);
}

Result renderBlocks (const BlockProcessor& processBlock,
                     int processChannels,
                     const juce::MidiMessageSequence& sequence,
                     const Settings& settings,
                     const std::function<void (double)>& progress)
{
    // An empty sequence still renders its tail. For example, a last event at 3.0 s with 2.0 s of
    // tail at 48000 Hz gives ceil (5.0 × 48000) = 240000 samples: 468 full 512-sample blocks and a
    // last block of 384.
    const double endSeconds = (sequence.getNumEvents() > 0 ? sequence.getEndTime() : 0.0) + settings.tailSeconds;
    const auto totalSamples = (int64_t) std::ceil (endSeconds * settings.sampleRate);

    Result result;
    // Sized for the whole render up front and cleared, so each block only has to copy into it.
    result.audio.setSize (settings.channels, (int) totalSamples);
    result.audio.clear();

    juce::AudioBuffer<float> block (processChannels, settings.blockSize);
    juce::MidiBuffer midi;
    int nextEvent = 0;
    double lastReport = -1.0;
    const bool timeBlocks = ! settings.timeWholeRun;
    const auto runStart = juce::Time::getHighResolutionTicks();
    const auto runCpuStart = threadCpuSeconds();

    for (int64_t start = 0; start < totalSamples; start += settings.blockSize)
    {
        // Only the last block can be shorter than blockSize.
        const int numSamples = (int) juce::jmin ((int64_t) settings.blockSize, totalSamples - start);

        // Each event's sample is worked out once, the same way whatever the
        // block size, so that it lands on the same sample in every render.
        midi.clear();
        // nextEvent carries over between blocks, so the time-ordered sequence is walked once in
        // all. An event belongs to the block that holds floor (time × rate): an event at 1.0 s at
        // 48000 Hz falls on sample 48000, in the block starting at 47616, at offset 384.
        while (nextEvent < sequence.getNumEvents())
        {
            const auto& message = sequence.getEventPointer (nextEvent)->message;
            const auto eventSample = (int64_t) std::floor (message.getTimeStamp() * settings.sampleRate);
            if (eventSample >= start + numSamples)
                break;

            // Meta events such as tempo and track names are consumed but not sent; an event that
            // falls before the block start is clamped to offset 0.
            if (! message.isMetaEvent())
                midi.addEvent (message, (int) juce::jmax ((int64_t) 0, eventSample - start));
            ++nextEvent;
        }

        // Shrinking the last block with avoidReallocating keeps the same memory. Clearing gives
        // the plug-in silent input channels and leaves nothing over from the previous block.
        block.setSize (processChannels, numSamples, false, false, true);
        block.clear();

        if (timeBlocks)
        {
            const auto t0 = juce::Time::getHighResolutionTicks();
            const auto cpu0 = threadCpuSeconds();
            // Only processBlock sits between the two readings, so the totals leave out event
            // scheduling and copying.
            processBlock (block, midi);
            result.cpuSeconds += cpuSecondsSince (cpu0);
            result.processSeconds += juce::Time::highResolutionTicksToSeconds (juce::Time::getHighResolutionTicks() - t0);
        }
        else
        {
            processBlock (block, midi);
        }

        for (int c = 0; c < settings.channels; ++c)
            result.audio.copyFrom (c, (int) start, block, juce::jmin (c, processChannels - 1), 0, numSamples);

        MidiRenderer::reportProgress (progress, start + numSamples, totalSamples, lastReport);
    }

    if (! timeBlocks)
    {
        // Both times span the whole loop from before its first block.
        result.cpuSeconds = cpuSecondsSince (runCpuStart);
        result.processSeconds = juce::Time::highResolutionTicksToSeconds (juce::Time::getHighResolutionTicks() - runStart);
    }
    measureLevels (result);
    return result;
}

void measureLevels (Result& result)
{
    const int channels = result.audio.getNumChannels();
    const int samples = result.audio.getNumSamples();
    double sumSquares = 0.0;
    result.peak = 0.0f;
    for (int c = 0; c < channels; ++c)
    {
        // Peak is the largest absolute sample over every channel. The sum of squares pools all
        // channels, so the RMS is taken over all samples together: a full-scale sine on one
        // channel and silence on the other gives about 0.707 × √½ ≈ 0.5.
        result.peak = juce::jmax (result.peak, result.audio.getMagnitude (c, 0, samples));
        const float* data = result.audio.getReadPointer (c);
        for (int i = 0; i < samples; ++i)
            sumSquares += (double) data[i] * data[i];
    }

    const double count = (double) samples * channels;
    // An empty buffer gives 0 rather than dividing by zero.
    result.rms = count > 0 ? (float) std::sqrt (sumSquares / count) : 0.0f;
}

bool writeWav (const juce::File& file, const juce::AudioBuffer<float>& audio, double sampleRate, juce::String& error)
{
    // JUCE's FileOutputStream appends to an existing file, so the old file is removed first and
    // the new one replaces it.
    file.deleteFile();
    auto stream = std::make_unique<juce::FileOutputStream> (file);
    if (! stream->openedOk())
    {
        error = "cannot write " + file.getFullPathName();
        return false;
    }

    // 32-bit float: the instrument may peak above full scale, and a host's mixer
    // would not clip it either.
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer (
        wav.createWriterFor (stream.get(), sampleRate, (unsigned int) audio.getNumChannels(), 32, {}, 0));
    if (writer == nullptr)
    {
        error = "cannot create a WAV writer";
        return false;
    }

    // Released only once the writer exists: on the failure path above, the unique_ptr still owns
    // the stream and deletes it.
    stream.release(); // the writer owns the stream now
    // The WAV header's lengths are finished when the writer is destroyed on return, after this
    // write.
    return writer->writeFromAudioSampleBuffer (audio, 0, audio.getNumSamples());
}
} // namespace MidiRenderer
