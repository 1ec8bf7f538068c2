// render: plays a Standard MIDI File through a plug-in and writes a WAV.
//
//   render [--plugin PATH|URI | --engine] [--midi FILE] [--out FILE] [--rate HZ] [--block N]
//          [--channels N] [--tail SECONDS] [--set "PARAMETER NAME=NORMALISED VALUE"]... [--quiet] [--help]
//
// --help also lists the plug-in's parameters with their choices or ranges. Bad
// arguments exit with 2, a file or plug-in that cannot be read with 1. A VST3 is
// hosted through JUCE, an LV2 plug-in (named by its URI) through lilv.
// --engine plays the organ engine itself, with no plug-in and no host between:
// the same sound as the built plug-in, to the bit.
//
// Prints the output's peak and RMS level and the real-time factor (seconds of
// audio per second spent inside the plug-in's processBlock).

#include "EngineRender.h"
#include "Lv2Host.h"
#include "MidiRenderer.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <iostream>
#include <optional>
#include <vector>

namespace
{
#ifndef BRASSGATE_DEFAULT_VST3
 // The --plugin default when the build defines no path.
 #define BRASSGATE_DEFAULT_VST3 ""
#endif

void usage (std::ostream& out)
{
    out << "usage: render [--plugin PATH|URI | --engine] [--midi FILE] [--out FILE] [--rate HZ] [--block N]\n"
           "              [--channels N] [--tail SECONDS] [--set \"NAME=VALUE\"]... [--quiet] [--help]\n"
           "defaults: the VST3 built with this tool, demo/demo.mid, render.wav, 48000 Hz,\n"
           "          512-sample blocks, 2 channels, 2 s of tail\n"
           "--engine plays the organ engine alone, without a plug-in or a host\n"
           "--set sets a parameter by the name the host shows to a normalised VALUE, 0 to 1\n";
}

// The -200 dB floor turns a gain of 0 (silence) into -200 rather than minus infinity; a gain of
// 0.5 gives about -6.0.
float decibels (float gain) { return juce::Decibels::gainToDecibels (gain, -200.0f); }

// The parameters of a loaded plug-in, each with its choices or its range as the
// normalised values --set takes.
void listParameters (juce::AudioPluginInstance& instance)
{
    std::cout << "\nparameters of " << instance.getName() << ":\n";
    for (auto* p : instance.getParameters())
    {
        // The VST3 wrapper's hidden controller parameters are no one's to set.
        if (! p->isAutomatable())
            continue;

        // Names are cut to 100 characters here, as in the --set matching in main, so a name
        // printed here is one that --set accepts.
        std::cout << "  \"" << p->getName (100) << "\": ";
        const int steps = p->getNumSteps();
        // Discrete parameters of 2 to 8 steps list every choice; longer or continuous ones show
        // only the text at the two ends of the range.
        if (p->isDiscrete() && steps > 1 && steps <= 8)
        {
            for (int k = 0; k < steps; ++k)
            {
                // Steps are spread evenly over 0 to 1: with 3 steps the values are 0, 0.5 and 1,
                // printed to four decimals.
                const float value = (float) k / (float) (steps - 1);
                std::cout << (k > 0 ? ", " : "") << p->getText (value, 100) << " = " << juce::String (value, 4);
            }
        }
        else
        {
            // A unit label, if there is one, follows each end's text after a space.
            const auto label = p->getLabel().isEmpty() ? juce::String() : " " + p->getLabel();
            std::cout << p->getText (0.0f, 100) << label << " at 0 to " << p->getText (1.0f, 100) << label << " at 1";
        }
        std::cout << "\n";
    }
}

// Edits between two names, ignoring case.
int distance (const juce::String& a, const juce::String& b)
{
    // Levenshtein distance kept in one row: before cell j is overwritten it is kept as above, and
    // diagonal holds the previous row's cell j - 1. Swapped letters cost two edits, so gain to
    // Gian is 2.
    const auto x = a.toLowerCase(), y = b.toLowerCase();
    std::vector<int> row ((size_t) y.length() + 1);
    for (int j = 0; j <= y.length(); ++j)
        row[(size_t) j] = j;
    for (int i = 1; i <= x.length(); ++i)
    {
        int diagonal = row[0];
        row[0] = i;
        for (int j = 1; j <= y.length(); ++j)
        {
            const int above = row[(size_t) j];
            // The three options are a deletion, an insertion, and a match or a substitution.
            row[(size_t) j] = std::min ({ above + 1, row[(size_t) j - 1] + 1, diagonal + (x[i - 1] == y[j - 1] ? 0 : 1) });
            diagonal = above;
        }
    }
    // The last cell holds the distance between the whole names; an empty name gives the other
    // name's length.
    return row.back();
}

// The three parameter names nearest to `name`, quoted.
juce::String closestNames (juce::AudioPluginInstance& instance, const juce::String& name)
{
    std::vector<std::pair<int, juce::String>> names;
    for (auto* p : instance.getParameters())
        if (p->isAutomatable())
            names.emplace_back (distance (name, p->getName (100)), p->getName (100));
    // A stable sort keeps the plug-in's own order among equal distances.
    std::stable_sort (names.begin(), names.end(), [] (const auto& a, const auto& b) { return a.first < b.first; });

    juce::StringArray nearest;
    // Fewer than three names when the plug-in has fewer automatable parameters; with none the
    // result is an empty string.
    for (size_t i = 0; i < names.size() && i < 3; ++i)
        nearest.add ("\"" + names[i].second + "\"");
    return nearest.joinIntoString (", ");
}

// A whole, finite number, or nothing.
std::optional<double> numberIn (const juce::String& text)
{
    const auto trimmed = text.trim();
    char* end = nullptr;
    const double value = std::strtod (trimmed.toRawUTF8(), &end);
    // strtod must use up the whole trimmed text: 0.5x, an empty value, nan and inf are refused,
    // while 1e-1 and 0.25 pass.
    if (trimmed.isEmpty() || end == nullptr || *end != 0 || ! std::isfinite (value))
        return std::nullopt;
    return value;
}
// Writes the WAV and prints its levels and the real-time factor; false if the file cannot be written.
bool report (const juce::File& out, const MidiRenderer::Result& result, const MidiRenderer::Settings& settings)
{
    juce::String error;
    if (! MidiRenderer::writeWav (out, result.audio, settings.sampleRate, error))
    {
        std::cerr << "render: " << error << "\n";
        return false;
    }

    // For example, 10 s of audio processed in 0.5 s gives a factor of 20.0; the 1 ns floor keeps a
    // zero time from dividing by zero.
    const double audioSeconds = result.audio.getNumSamples() / settings.sampleRate;
    std::cout << "Wrote " << out.getFullPathName() << "\n"
              << "  peak " << juce::String (decibels (result.peak), 1) << " dBFS, RMS "
              << juce::String (decibels (result.rms), 1) << " dBFS\n"
              << "  real-time factor " << juce::String (audioSeconds / juce::jmax (1.0e-9, result.processSeconds), 1)
              << " (" << juce::String (audioSeconds, 2) << " s of audio in "
              << juce::String (result.processSeconds, 3) << " s)" << std::endl;
    return true;
}
} // namespace

int main (int argc, char* argv[])
{
    // Sets up JUCE, including its message manager, for the whole of main, and all the plug-in
    // hosting below runs within it.
    juce::ScopedJuceInitialiser_GUI juce;

    juce::String plugin (BRASSGATE_DEFAULT_VST3), midiPath ("demo/demo.mid"), outPath ("render.wav");
    MidiRenderer::Settings settings;
    bool quiet = false, help = false, engineOnly = false;
    std::vector<std::pair<juce::String, float>> parameterSettings;

    // Options may come in any order; each option that takes a value consumes the next argument,
    // whatever it looks like.
    for (int i = 1; i < argc; ++i)
    {
        const juce::String arg (argv[i]);

        if (arg == "--help" || arg == "-h") { help = true; continue; }
        if (arg == "--quiet") { quiet = true; continue; }
        if (arg == "--engine") { engineOnly = true; continue; }

        const bool takesValue = arg == "--plugin" || arg == "--midi" || arg == "--out" || arg == "--rate" || arg == "--block"
                             || arg == "--channels" || arg == "--tail" || arg == "--set";
        if (! takesValue)
        {
            std::cerr << "render: unknown option " << arg << "\n";
            usage (std::cerr);
            return 2;
        }
        if (i + 1 >= argc)
        {
            std::cerr << "render: " << arg << " needs a value\n";
            usage (std::cerr);
            return 2;
        }

        // Numbers are read with getDoubleValue and getIntValue, which give 0 for text that is not
        // a number; a rate, block size or channel count of 0 is then refused by the range check
        // below.
        const juce::String value (argv[++i]);
        if (arg == "--plugin") plugin = value;
        else if (arg == "--midi") midiPath = value;
        else if (arg == "--out") outPath = value;
        else if (arg == "--rate") settings.sampleRate = value.getDoubleValue();
        else if (arg == "--block") settings.blockSize = value.getIntValue();
        else if (arg == "--channels") settings.channels = value.getIntValue();
        else if (arg == "--tail") settings.tailSeconds = value.getDoubleValue();
        else
        {
            if (! value.containsChar ('='))
            {
                std::cerr << "render: --set takes \"NAME=VALUE\", not \"" << value << "\"\n";
                return 2;
            }
            // Split at the last '=', so a name may itself contain '=': Mix=A=0.3 gives the name
            // Mix=A and the value 0.3.
            const auto name = value.upToLastOccurrenceOf ("=", false, false);
            const auto text = value.fromLastOccurrenceOf ("=", false, false);
            const auto number = numberIn (text);
            if (! number)
            {
                std::cerr << "render: the value \"" << text << "\" for \"" << name << "\" is not a number\n";
                return 2;
            }
            // Both ends, 0 and 1, are accepted.
            if (*number < 0.0 || *number > 1.0)
            {
                std::cerr << "render: the value " << text << " for \"" << name
                          << "\" lies outside 0 to 1 (values are normalised; render --help lists them)\n";
                return 2;
            }
            // Kept in command-line order; in the VST3 path a name given twice is applied twice, so
            // the last value stands.
            parameterSettings.emplace_back (name, (float) *number);
        }
    }

    // Help is handled only after all arguments are read, so a --plugin given after --help still
    // picks the plug-in that is listed. The settings are not range-checked before loading, and
    // help returns 0 even when nothing can be listed.
    if (help)
    {
        usage (std::cout);
        juce::String error;
        std::vector<Lv2Host::ControlPort> ports;
        // A URI goes to Lv2Host for its control ports; anything else is loaded as a VST3 to list
        // its parameters.
        if (Lv2Host::isUri (plugin))
        {
            if (Lv2Host::controlPorts (plugin, ports, error))
            {
                std::cout << "\ncontrol ports of " << plugin << " (0 to 1 spans each range; parameters the plug-in\n"
                             "takes as patch messages are not among them):\n";
                for (const auto& c : ports)
                    std::cout << "  \"" << c.name << "\" (" << c.symbol << "): " << c.minimum << " to " << c.maximum
                              << ", default " << c.defaultValue << "\n";
            }
            else
            {
                std::cout << "\n(the controls of " << plugin << " cannot be listed: " << error << ")\n";
            }
        }
        else if (auto instance = MidiRenderer::loadPlugin (plugin, settings, error))
            listParameters (*instance);
        else
            std::cout << "\n(the parameters of " << plugin << " cannot be listed: " << error << ")\n";
        return 0;
    }

    // 1 << 20 is 1048576, the largest block size allowed.
    if (settings.sampleRate < 1000.0 || settings.sampleRate > 1.0e6 || settings.blockSize < 1
        || settings.blockSize > 1 << 20 || settings.channels < 1 || settings.channels > 8
        || settings.tailSeconds < 0.0 || settings.tailSeconds > 600.0)
    {
        std::cerr << "render: rate must be 1000 to 1000000 Hz, block 1 to 1048576, channels 1 to 8, tail 0 to 600 s\n";
        return 2;
    }

    const auto cwd = juce::File::getCurrentWorkingDirectory();
    const auto midiFile = cwd.getChildFile (midiPath);
    // existsAsFile is false for a directory as well as for a missing path.
    if (! midiFile.existsAsFile())
    {
        std::cerr << "render: there is no file " << midiFile.getFullPathName() << "\n";
        return 1;
    }

    juce::String error;
    juce::MidiMessageSequence sequence;
    if (! MidiRenderer::readMidiFile (midiFile, sequence, error))
    {
        // readMidiFile's own error text is not printed; this message names the file instead.
        std::cerr << "render: " << midiFile.getFullPathName() << " is not a Standard MIDI File that can be read\n";
        return 1;
    }

    // Used only for the progress decision and the messages below.
    const double seconds = sequence.getEndTime() + settings.tailSeconds;
    std::function<void (double)> progress;
    // Progress appears only for renders longer than 5 s. It goes to stderr and starts with a
    // carriage return, so each percentage overwrites the last one on the same line.
    if (! quiet && seconds > 5.0)
        progress = [] (double done) { std::cerr << "\r  " << juce::roundToInt (done * 100.0) << " %" << std::flush; };

    MidiRenderer::Result result;
    if (engineOnly)
    {
        if (! quiet)
            std::cout << "Rendering " << midiPath << " (" << juce::String (seconds, 1) << " s) through the organ engine at "
                      << settings.sampleRate << " Hz, " << settings.blockSize << "-sample blocks, " << settings.channels
                      << " channel(s)" << std::endl;
        if (! EngineRender::render (sequence, settings, parameterSettings, result, error, progress))
        {
            std::cerr << "render: " << error << "\n";
            // An engine failure exits with 2.
            return 2;
        }
        // Ends the progress line before the report goes to stdout.
        if (progress)
            std::cerr << "\n";
        // The output path is resolved against the working directory; the exit code is 1 if the WAV
        // cannot be written.
        return report (cwd.getChildFile (outPath), result, settings) ? 0 : 1;
    }

    if (Lv2Host::isUri (plugin))
    {
        if (! quiet)
            std::cout << "Rendering " << midiPath << " (" << juce::String (seconds, 1) << " s) through " << plugin << " at "
                      << settings.sampleRate << " Hz, " << settings.blockSize << "-sample blocks, " << settings.channels
                      << " channel(s)" << std::endl;
        if (! Lv2Host::render (plugin, sequence, settings, parameterSettings, result, error, progress))
        {
            std::cerr << "render: " << error << "\n";
            // An unknown control name from --set exits with 2, like other argument errors; any
            // other LV2 failure exits with 1.
            return error.contains ("no control named") ? 2 : 1;
        }
        if (progress)
            std::cerr << "\n";
        return report (cwd.getChildFile (outPath), result, settings) ? 0 : 1;
    }

    auto instance = MidiRenderer::loadPlugin (plugin, settings, error);
    if (instance == nullptr)
    {
        std::cerr << "render: " << error << "\n";
        return 1;
    }

    // Parameters by their names as the host shows them, with normalised values.
    for (const auto& [name, value] : parameterSettings)
    {
        bool found = false;
        for (auto* p : instance->getParameters())
            if (p->getName (100) == name)
            {
                p->setValueNotifyingHost (value);
                found = true;
            }

        if (! found)
        {
            std::cerr << "render: the plug-in has no parameter named \"" << name << "\"; the closest are "
                      << closestNames (*instance, name) << "\n";
            // An unknown parameter name stops the run before any audio is rendered.
            return 2;
        }
    }

    if (! quiet)
        std::cout << "Rendering " << midiPath << " (" << juce::String (seconds, 1) << " s) through "
                  << instance->getName() << " at " << settings.sampleRate << " Hz, " << settings.blockSize
                  << "-sample blocks, " << settings.channels << " channel(s)" << std::endl;

    // progress may be empty, in which case nothing is reported.
    result = MidiRenderer::render (*instance, sequence, settings, progress);
    if (progress)
        std::cerr << "\n";

    // The plug-in's resources are released and the instance destroyed before the WAV is written;
    // result holds its own audio buffer.
    instance->releaseResources();
    instance.reset();

    return report (cwd.getChildFile (outPath), result, settings) ? 0 : 1;
}
