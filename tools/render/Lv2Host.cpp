/*
 * Hosts an installed LV2 plug-in by URI through lilv, either to list its control inputs or to
 * render a MIDI sequence offline into a MidiRenderer::Result. Each call builds its own World,
 * which loads every bundle on LV2_PATH after making its folders absolute. render offers URID
 * mapping, the older uri-map and event features, a worker, block-length options and bounded block
 * length, and refuses a plug-in that requires anything else. It gives every port a buffer, then
 * runs block by block: it resets the MIDI buffers, writes that block's events into every MIDI
 * input, runs the plug-in, serves scheduled work at once and copies the audio outputs into the
 * result.
 */
#include "Lv2Host.h"

// Older instruments still take MIDI through the deprecated event and uri-map
// extensions, which this host offers alongside the atom ports.
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"

#include <lilv/lilv.h>
#include <lv2/atom/atom.h>
#include <lv2/atom/util.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/core/lv2.h>
#include <lv2/event/event.h>
#include <lv2/midi/midi.h>
#include <lv2/options/options.h>
#include <lv2/parameters/parameters.h>
#include <lv2/uri-map/uri-map.h>
#include <lv2/urid/urid.h>
#include <lv2/worker/worker.h>

#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>

namespace Lv2Host
{
namespace
{
// URIs to small integers and back, for urid:map and the older uri-map.
struct UridMap
{
    // The two containers grow together: a URI's id is its index in uris plus one, so id 0 is never
    // handed out.
    std::map<std::string, LV2_URID> ids;
    std::vector<std::string> uris;

    // Mapping a known URI returns its old id; a new one is appended, so the first URI mapped gets
    // 1, the second 2.
    LV2_URID map (const char* uri)
    {
        const auto found = ids.find (uri);
        if (found != ids.end())
            return found->second;
        uris.emplace_back (uri);
        return ids[uri] = (LV2_URID) uris.size();
    }

    static LV2_URID mapCallback (LV2_URID_Map_Handle h, const char* uri) { return static_cast<UridMap*> (h)->map (uri); }
    // Any id outside 1..uris.size(), 0 included, unmaps to null.
    static const char* unmapCallback (LV2_URID_Unmap_Handle h, LV2_URID id)
    {
        auto* self = static_cast<UridMap*> (h);
        return id >= 1 && id <= self->uris.size() ? self->uris[id - 1].c_str() : nullptr;
    }
    // The uri-map's map name argument is ignored, so both extensions share one id space and an id
    // names the same URI whichever extension gave it.
    static uint32_t uriToId (LV2_URI_Map_Callback_Data h, const char*, const char* uri) { return static_cast<UridMap*> (h)->map (uri); }
};

// Work the plug-in schedules, done right after the block that asked for it.
struct Worker
{
    // Each entry is a copy of the payload, so the plug-in's pointer need not stay valid after the
    // call.
    std::vector<std::vector<char>> requests, responses;

    // Called from inside the plug-in's run; the copy waits until render drains requests after that
    // block.
    static LV2_Worker_Status schedule (LV2_Worker_Schedule_Handle h, uint32_t size, const void* data)
    {
        auto* self = static_cast<Worker*> (h);
        self->requests.emplace_back (static_cast<const char*> (data), static_cast<const char*> (data) + size);
        return LV2_WORKER_SUCCESS;
    }

    // Called from the plug-in's work; render delivers all responses through work_response once
    // every pending request has been worked.
    static LV2_Worker_Status respond (LV2_Worker_Respond_Handle h, uint32_t size, const void* data)
    {
        auto* self = static_cast<Worker*> (h);
        self->responses.emplace_back (static_cast<const char*> (data), static_cast<const char*> (data) + size);
        return LV2_WORKER_SUCCESS;
    }
};

// The event feature's reference counting is a no-op: this host writes only plain MIDI events and
// rebuilds each event buffer every block.
uint32_t eventRef (LV2_Event_Callback_Data, LV2_Event*) { return 0; }
uint32_t eventUnref (LV2_Event_Callback_Data, LV2_Event*) { return 0; }

// lilv reads each folder of LV2_PATH as the base of a URI, and a relative one
// makes it crash while loading; every folder is made absolute first, against
// the working directory, as a user who typed a relative one meant.
void makeLv2PathAbsolute()
{
    // With LV2_PATH unset nothing is changed and lilv keeps its default locations.
    const char* path = std::getenv ("LV2_PATH");
    if (path == nullptr)
        return;

    juce::StringArray folders;
    folders.addTokens (path, ":", "");
    // Empty entries and ones starting with '~' stay as they are; with the working directory /work,
    // "plugins" becomes "/work/plugins".
    for (auto& folder : folders)
        if (folder.isNotEmpty() && ! folder.startsWithChar ('~') && ! juce::File::isAbsolutePath (folder))
            folder = juce::File::getCurrentWorkingDirectory().getChildFile (folder).getFullPathName();
    // The variable is overwritten before World's constructor calls lilv_world_load_all, which then
    // reads the absolute folders.
    setenv ("LV2_PATH", folders.joinIntoString (":").toRawUTF8(), 1);
}

// Constructing it loads every installed bundle; plug-in and port handles come from this world, so
// they are used only while it lives.
struct World
{
    LilvWorld* world = lilv_world_new();
    World()
    {
        makeLv2PathAbsolute();
        lilv_world_load_all (world);
    }
    ~World() { lilv_world_free (world); }

    // The caller owns the returned node and frees it with lilv_node_free.
    LilvNode* uri (const char* u) { return lilv_new_uri (world, u); }

    // On success error is left untouched; on failure the result is null and error names the URI.
    const LilvPlugin* find (const juce::String& uri, juce::String& error)
    {
        LilvNode* node = lilv_new_uri (world, uri.toRawUTF8());
        const LilvPlugin* plugin = lilv_plugins_get_by_uri (lilv_world_get_all_plugins (world), node);
        lilv_node_free (node);
        if (plugin == nullptr)
            error = "no LV2 plug-in installed with the URI " + uri;
        return plugin;
    }
};

// Builds and frees a class node for each test; callers test one port against several classes in
// turn.
bool isA (World& w, const LilvPlugin* plugin, const LilvPort* port, const char* classUri)
{
    LilvNode* node = w.uri (classUri);
    const bool is = lilv_port_is_a (plugin, port, node);
    lilv_node_free (node);
    return is;
}

// Missing range values fall back to a minimum of 0, a maximum of 1 and a default equal to the
// minimum, so a port with no range becomes 0..1 defaulting to 0.
ControlPort describe (const LilvPlugin* plugin, const LilvPort* port)
{
    LilvNode *def = nullptr, *min = nullptr, *max = nullptr;
    lilv_port_get_range (plugin, port, &def, &min, &max);
    LilvNode* name = lilv_port_get_name (plugin, port);
    ControlPort c { juce::String::fromUTF8 (lilv_node_as_string (name)),
                    juce::String::fromUTF8 (lilv_node_as_string (lilv_port_get_symbol (plugin, port))),
                    min != nullptr ? lilv_node_as_float (min) : 0.0f,
                    max != nullptr ? lilv_node_as_float (max) : 1.0f,
                    def != nullptr ? lilv_node_as_float (def) : 0.0f };
    if (def == nullptr)
        c.defaultValue = c.minimum;
    // Only the range and name nodes are freed here; the symbol node is read in place.
    for (auto* n : { def, min, max, name })
        lilv_node_free (n);
    return c;
}
} // namespace

// Lists only ports that are both control and input, in port index order; ports is cleared only
// once the plug-in is found, so a failed lookup leaves it as it was.
bool controlPorts (const juce::String& uri, std::vector<ControlPort>& ports, juce::String& error)
{
    World w;
    const LilvPlugin* plugin = w.find (uri, error);
    if (plugin == nullptr)
        return false;

    ports.clear();
    for (uint32_t i = 0; i < lilv_plugin_get_num_ports (plugin); ++i)
    {
        const LilvPort* port = lilv_plugin_get_port_by_index (plugin, i);
        if (isA (w, plugin, port, LV2_CORE__ControlPort) && isA (w, plugin, port, LV2_CORE__InputPort))
            ports.push_back (describe (plugin, port));
    }
    return true;
}

bool render (const juce::String& uri,
             const juce::MidiMessageSequence& sequence,
             const MidiRenderer::Settings& settings,
             const std::vector<std::pair<juce::String, float>>& controls,
             MidiRenderer::Result& result,
             juce::String& error,
             const std::function<void (double)>& progress)
{
    World w;
    const LilvPlugin* plugin = w.find (uri, error);
    if (plugin == nullptr)
        return false;

    // The features this host offers.
    UridMap urids;
    // Every feature struct points at locals of this call, so the instance is freed before they go
    // out of scope at the end.
    LV2_URID_Map map { &urids, UridMap::mapCallback };
    LV2_URID_Unmap unmap { &urids, UridMap::unmapCallback };
    LV2_URI_Map_Feature uriMap { &urids, UridMap::uriToId };
    LV2_Event_Feature eventFeature { nullptr, eventRef, eventUnref };
    Worker worker;
    LV2_Worker_Schedule schedule { &worker, Worker::schedule };

    // Minimum, maximum and nominal block length all point at this one value; the last block of a
    // run may still be shorter.
    const int32_t blockLength = settings.blockSize;
    const float rate = (float) settings.sampleRate;
    const LV2_URID atomInt = urids.map (LV2_ATOM__Int), atomFloat = urids.map (LV2_ATOM__Float);
    const LV2_Options_Option options[] = {
        { LV2_OPTIONS_INSTANCE, 0, urids.map (LV2_BUF_SIZE__minBlockLength), sizeof (int32_t), atomInt, &blockLength },
        { LV2_OPTIONS_INSTANCE, 0, urids.map (LV2_BUF_SIZE__maxBlockLength), sizeof (int32_t), atomInt, &blockLength },
        { LV2_OPTIONS_INSTANCE, 0, urids.map (LV2_BUF_SIZE__nominalBlockLength), sizeof (int32_t), atomInt, &blockLength },
        { LV2_OPTIONS_INSTANCE, 0, urids.map (LV2_PARAMETERS__sampleRate), sizeof (float), atomFloat, &rate },
        { LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr },
    };

    const LV2_Feature mapFeature { LV2_URID__map, &map }, unmapFeature { LV2_URID__unmap, &unmap },
        uriMapFeature { LV2_URI_MAP_URI, &uriMap }, eventsFeature { LV2_EVENT_URI, &eventFeature },
        scheduleFeature { LV2_WORKER__schedule, &schedule }, optionsFeature { LV2_OPTIONS__options, (void*) options },
        boundedFeature { LV2_BUF_SIZE__boundedBlockLength, nullptr };
    // The array ends with null, which lilv_plugin_instantiate needs and the check below skips.
    const LV2_Feature* features[] = { &mapFeature,      &unmapFeature,   &uriMapFeature, &eventsFeature,
                                      &scheduleFeature, &optionsFeature, &boundedFeature, nullptr };

    // A required feature this host lacks is a clear error, not a crash later.
    LilvNodes* required = lilv_plugin_get_required_features (plugin);
    // Each missing feature overwrites error, so with several missing the message names the last
    // one; nothing is allocated or instantiated before this check.
    LILV_FOREACH (nodes, i, required)
    {
        const char* feature = lilv_node_as_uri (lilv_nodes_get (required, i));
        bool offered = false;
        for (const auto* f : features)
            offered = offered || (f != nullptr && std::strcmp (f->URI, feature) == 0);
        if (! offered)
            error = "the LV2 plug-in needs a feature this host lacks: " + juce::String (feature);
    }
    lilv_nodes_free (required);
    if (error.isNotEmpty())
        return false;

    // The ports and their buffers.
    const uint32_t numPorts = lilv_plugin_get_num_ports (plugin);
    // With 3-byte MIDI messages padded to 24 bytes per atom event, this holds about 2700 events
    // per block.
    constexpr uint32_t eventCapacity = 65536; // bytes per MIDI buffer
    std::vector<float> controlValues (numPorts, 0.0f);
    std::vector<std::vector<float>> audioOut;
    std::vector<uint32_t> audioOutPorts;
    // The uint64_t element type gives the atom and event headers their alignment; a port that is
    // neither atom nor event keeps an empty vector, which later marks it as no message port.
    std::vector<std::vector<uint64_t>> messageBuffers (numPorts); // 8-byte aligned
    std::vector<uint32_t> atomIn, atomOut, eventIn;
    // An entry leaves this list once it meets an input control with that name or symbol, so any
    // left over names a control the plug-in does not have.
    std::vector<std::pair<juce::String, float>> unset = controls;

    for (uint32_t i = 0; i < numPorts; ++i)
    {
        const LilvPort* port = lilv_plugin_get_port_by_index (plugin, i);
        const bool input = isA (w, plugin, port, LV2_CORE__InputPort);
        if (isA (w, plugin, port, LV2_CORE__ControlPort))
        {
            const auto c = describe (plugin, port);
            // Output controls keep their default here and are connected below, so the plug-in has
            // somewhere to write them.
            controlValues[i] = c.defaultValue;
            for (auto it = unset.begin(); it != unset.end();)
            {
                // Every pending entry naming this port is applied and removed, so with duplicates
                // the later one wins.
                if (input && (it->first == c.name || it->first == c.symbol))
                {
                    // The normalised value is clamped to 0..1 and mapped onto the port's range:
                    // 0.5 on a 20..20000 port gives 10010.
                    controlValues[i] = c.minimum + juce::jlimit (0.0f, 1.0f, it->second) * (c.maximum - c.minimum);
                    it = unset.erase (it);
                }
                else
                {
                    ++it;
                }
            }
        }
        else if (isA (w, plugin, port, LV2_CORE__AudioPort) && ! input)
        {
            audioOutPorts.push_back (i);
            audioOut.emplace_back ((size_t) settings.blockSize, 0.0f);
        }
        else if (isA (w, plugin, port, LV2_ATOM__AtomPort) || isA (w, plugin, port, LV2_EVENT__EventPort))
        {
            messageBuffers[i].assign (eventCapacity / sizeof (uint64_t), 0);
            // An event input gets the older event buffer layout and an atom input an atom
            // sequence; every message output, atom or event, is treated as an atom output.
            const bool isEvent = isA (w, plugin, port, LV2_EVENT__EventPort);
            (input ? (isEvent ? eventIn : atomIn) : atomOut).push_back (i);
        }
    }

    // Only the first unmatched name is reported.
    if (! unset.empty())
    {
        error = "the LV2 plug-in has no control named " + unset.front().first;
        return false;
    }
    if (audioOutPorts.empty())
    {
        error = "the LV2 plug-in has no audio output";
        return false;
    }

    LilvInstance* instance = lilv_plugin_instantiate (plugin, settings.sampleRate, features);
    if (instance == nullptr)
    {
        error = "the LV2 plug-in could not be instantiated";
        return false;
    }

    std::vector<float> silence ((size_t) settings.blockSize, 0.0f);
    // Control ports point into controlValues, message ports into their buffers, and any other
    // input, such as an audio input, reads the shared silence buffer.
    for (uint32_t i = 0; i < numPorts; ++i)
    {
        const LilvPort* port = lilv_plugin_get_port_by_index (plugin, i);
        if (isA (w, plugin, port, LV2_CORE__ControlPort))
            lilv_instance_connect_port (instance, i, &controlValues[i]);
        else if (! messageBuffers[i].empty())
            lilv_instance_connect_port (instance, i, messageBuffers[i].data());
        else if (isA (w, plugin, port, LV2_CORE__InputPort))
            lilv_instance_connect_port (instance, i, silence.data());
    }
    for (size_t k = 0; k < audioOutPorts.size(); ++k)
        lilv_instance_connect_port (instance, audioOutPorts[k], audioOut[k].data());

    // Null when the plug-in has no worker interface, in which case the block loop skips the work
    // pass.
    const auto* workerInterface = static_cast<const LV2_Worker_Interface*> (lilv_instance_get_extension_data (instance, LV2_WORKER__interface));
    const LV2_URID midiEvent = urids.map (LV2_MIDI__MidiEvent), atomSequence = urids.map (LV2_ATOM__Sequence),
                   atomChunk = urids.map (LV2_ATOM__Chunk);
    // The event extension holds the type in 16 bits, so the MIDI URID is narrowed.
    const uint16_t eventMidi = (uint16_t) urids.map (LV2_MIDI__MidiEvent);

    // Activation comes after every port is connected and before the first run; deactivate then
    // free end the render.
    lilv_instance_activate (instance);

    // The run lasts to the last event plus the tail, rounded up to whole samples: a sequence
    // ending at 2 s with a 1.5 s tail at 48000 Hz gives 168000 samples, so 329 blocks of 512, the
    // last only 64 long.
    const double endSeconds = (sequence.getNumEvents() > 0 ? sequence.getEndTime() : 0.0) + settings.tailSeconds;
    const auto totalSamples = (int64_t) std::ceil (endSeconds * settings.sampleRate);
    // Reset first, since the per-block timing below adds to the result's totals.
    result = {};
    result.audio.setSize (settings.channels, (int) totalSamples);
    result.audio.clear();
    int nextEvent = 0;
    double lastReport = -1.0;
    // With timeWholeRun the clock spans the whole loop, MIDI writing and copying included;
    // otherwise only the plug-in's run and work are timed, block by block.
    const bool timeBlocks = ! settings.timeWholeRun;
    const auto runStart = juce::Time::getHighResolutionTicks();
    const auto runCpuStart = MidiRenderer::threadCpuSeconds();

    for (int64_t start = 0; start < totalSamples; start += settings.blockSize)
    {
        const int numSamples = (int) juce::jmin ((int64_t) settings.blockSize, totalSamples - start);
        const double blockEnd = (double) (start + numSamples) / settings.sampleRate;

        // This block's MIDI into every MIDI input, atom or event.
        for (uint32_t i : atomIn)
        {
            auto* seq = reinterpret_cast<LV2_Atom_Sequence*> (messageBuffers[i].data());
            // An empty sequence: its size covers only the body header, with times in frames (unit
            // 0).
            seq->atom.type = atomSequence;
            seq->atom.size = sizeof (LV2_Atom_Sequence_Body);
            seq->body.unit = 0;
            seq->body.pad = 0;
        }
        for (uint32_t i : eventIn)
        {
            auto* buffer = reinterpret_cast<LV2_Event_Buffer*> (messageBuffers[i].data());
            // The event data starts right after the header in the same buffer, and capacity counts
            // only that space.
            buffer->data = reinterpret_cast<uint8_t*> (buffer + 1);
            buffer->header_size = sizeof (LV2_Event_Buffer);
            buffer->stamp_type = LV2_EVENT_AUDIO_STAMP;
            buffer->event_count = 0;
            buffer->capacity = eventCapacity - (uint32_t) sizeof (LV2_Event_Buffer);
            buffer->size = 0;
        }
        // Each output atom port is handed a Chunk whose size is the space free for the plug-in to
        // write into.
        for (uint32_t i : atomOut)
        {
            auto* atom = reinterpret_cast<LV2_Atom*> (messageBuffers[i].data());
            atom->type = atomChunk;
            atom->size = eventCapacity - (uint32_t) sizeof (LV2_Atom);
        }

        // nextEvent carries over between blocks, so each message is written once, into the first
        // block whose end lies after its time stamp, read in seconds.
        for (; nextEvent < sequence.getNumEvents(); ++nextEvent)
        {
            const auto& message = sequence.getEventPointer (nextEvent)->message;
            if (message.getTimeStamp() >= blockEnd)
                break;
            // Only short MIDI messages are passed on.
            if (message.isMetaEvent() || message.isSysEx())
                continue;

            // The frame within the block, clamped to its length: a message at 0.0107 s at 48000 Hz
            // is frame 513, offset 1 in the block starting at 512.
            const auto offset = (uint32_t) juce::jlimit (0, numSamples - 1, (int) std::floor (message.getTimeStamp() * settings.sampleRate) - (int) start);
            const auto size = (uint32_t) message.getRawDataSize();
            for (uint32_t i : atomIn)
            {
                auto* seq = reinterpret_cast<LV2_Atom_Sequence*> (messageBuffers[i].data());
                // A new event goes at the padded end of the sequence so far, which for the first
                // is just past the body header.
                auto* ev = reinterpret_cast<LV2_Atom_Event*> (reinterpret_cast<char*> (&seq->body) + lv2_atom_pad_size (seq->atom.size));
                // An event that would overrun the buffer, with 8 bytes kept for padding, is left
                // out of this port only.
                if (lv2_atom_pad_size (seq->atom.size) + sizeof (LV2_Atom_Event) + size + 8 > eventCapacity - sizeof (LV2_Atom))
                    continue;
                ev->time.frames = offset;
                ev->body.type = midiEvent;
                ev->body.size = size;
                std::memcpy (ev + 1, message.getRawData(), size);
                // The new size pads the events before this one but not this one; the next event
                // pads again.
                seq->atom.size = lv2_atom_pad_size (seq->atom.size) + (uint32_t) sizeof (LV2_Atom_Event) + size;
            }
            for (uint32_t i : eventIn)
            {
                auto* buffer = reinterpret_cast<LV2_Event_Buffer*> (messageBuffers[i].data());
                // After one 3-byte message size is 12 + 3 = 15, so the next event starts at 16.
                const uint32_t at = (buffer->size + 7u) & ~7u; // events start on 8-byte boundaries
                if (at + sizeof (LV2_Event) + size > buffer->capacity)
                    continue;
                auto* ev = reinterpret_cast<LV2_Event*> (buffer->data + at);
                ev->frames = offset;
                ev->subframes = 0;
                ev->type = eventMidi;
                ev->size = (uint16_t) size;
                std::memcpy (ev + 1, message.getRawData(), size);
                buffer->size = at + (uint32_t) sizeof (LV2_Event) + size;
                ++buffer->event_count;
            }
        }

        // The block, and the work it scheduled: both count as the plug-in's time.
        const auto t0 = timeBlocks ? juce::Time::getHighResolutionTicks() : 0;
        const auto cpu0 = timeBlocks ? MidiRenderer::threadCpuSeconds() : 0.0;
        // Work is served right after the run, so its responses reach the plug-in before the next
        // block.
        lilv_instance_run (instance, (uint32_t) numSamples);
        if (workerInterface != nullptr)
        {
            // The requests are taken out first, so any scheduled while working wait for the next
            // block instead of growing the vector being walked.
            auto requests = std::move (worker.requests);
            worker.requests.clear();
            for (auto& r : requests)
                workerInterface->work (lilv_instance_get_handle (instance), Worker::respond, &worker, (uint32_t) r.size(), r.data());
            for (auto& r : worker.responses)
                workerInterface->work_response (lilv_instance_get_handle (instance), (uint32_t) r.size(), r.data());
            worker.responses.clear();
            if (workerInterface->end_run != nullptr)
                workerInterface->end_run (lilv_instance_get_handle (instance));
        }
        if (timeBlocks)
        {
            result.cpuSeconds += MidiRenderer::cpuSecondsSince (cpu0);
            result.processSeconds += juce::Time::highResolutionTicksToSeconds (juce::Time::getHighResolutionTicks() - t0);
        }

        // Result channels beyond the plug-in's outputs repeat its last audio output, so a mono
        // plug-in rendered to stereo gives two equal channels.
        for (int c = 0; c < settings.channels; ++c)
            result.audio.copyFrom (c, (int) start, audioOut[(size_t) juce::jmin (c, (int) audioOut.size() - 1)].data(), numSamples);

        MidiRenderer::reportProgress (progress, start + numSamples, totalSamples, lastReport);
    }

    if (! timeBlocks)
    {
        result.cpuSeconds = MidiRenderer::cpuSecondsSince (runCpuStart);
        result.processSeconds = juce::Time::highResolutionTicksToSeconds (juce::Time::getHighResolutionTicks() - runStart);
    }
    lilv_instance_deactivate (instance);
    lilv_instance_free (instance);
    // Levels are measured once, over the whole rendered audio.
    MidiRenderer::measureLevels (result);
    return true;
}
} // namespace Lv2Host
