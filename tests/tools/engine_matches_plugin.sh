#!/usr/bin/env bash
# The organ engine alone (render --engine) renders MIDI files exactly as the
# built plug-ins do: the same WAV, byte for byte.
#
# - Against the LV2, hosted by lilv, which delivers every MIDI event at its own
#   sample: the demo and a performance with every controller the organ reads,
#   at several rates and block sizes (with the default
#   parameters: the render tool sets no LV2 parameters).
# - Against the VST3, hosted through JUCE, for every organ type and other
#   parameters. VST3 carries controllers as parameter changes, which JUCE's
#   hosting delivers at the start of the block they fall in, so these renders
#   play one sample per block, where every event is at a block's start.
#   engine_matches_plugin.sh RENDER_TOOL SOURCE_DIR VST3_BUNDLE LV2_BUNDLE LV2_URI
set -uo pipefail
tool=$1 source_dir=$2 vst3=$3 lv2_bundle=$4 lv2_uri=$5
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export LV2_PATH
LV2_PATH=$(dirname "$lv2_bundle")
python3 "$source_dir/tests/tools/performance_midi.py" "$work/performance.mid" || exit 1
failures=0 cases=0

# same NAME PLUGIN MIDI [render options]...
same() {
    local name=$1 plugin=$2 midi=$3
    shift 3
    cases=$((cases + 1))
    if ! timeout 300 "$tool" --quiet --plugin "$plugin" --midi "$midi" --out "$work/plugin.wav" "$@" >/dev/null \
        || ! timeout 300 "$tool" --quiet --engine --midi "$midi" --out "$work/engine.wav" "$@" >/dev/null; then
        echo "FAIL: $name: a render failed"
        failures=$((failures + 1))
    elif ! cmp -s "$work/plugin.wav" "$work/engine.wav"; then
        echo "FAIL: $name: the engine's render differs from the plug-in's ($(cmp "$work/plugin.wav" "$work/engine.wav" | head -1))"
        failures=$((failures + 1))
    else
        echo "ok: $name"
    fi
}

perf="$work/performance.mid"
same "LV2, demo" "$lv2_uri" "$source_dir/demo/demo.mid"
same "LV2, performance, 44.1 kHz in 37-sample blocks" "$lv2_uri" "$perf" --rate 44100 --block 37
same "LV2, performance, 96 kHz in 4096-sample blocks" "$lv2_uri" "$perf" --rate 96000 --block 4096
same "VST3, B3, second harmonic, soft slow percussion, vibrato, 44.1 kHz" "$vst3" "$perf" --block 1 \
    --set "Perc Harmonic=0" --set "Perc Soft=1" --set "Perc Fast=0" --set "Paradise Mod=1" --set "Chorus/Vibrato=0.9" \
    --rate 44100
same "VST3, FARFISA, mono" "$vst3" "$perf" --block 1 --set "Organ Type=0.3333" --channels 1
same "VST3, VOX, fuzz, reverb, 96 kHz" "$vst3" "$perf" --block 1 --set "Organ Type=0.6667" --set "Drive Type=0.5" \
    --set "Drive=0.7" --set "Reverb=0.8" --rate 96000
same "VST3, CHURCH, crunch, rotors stopped, six channels" "$vst3" "$perf" --block 1 --set "Organ Type=1" \
    --set "Drive Type=1" --set "Leslie Speed=0.5" --channels 6

echo "$((cases - failures)) passed, $failures failed"
[ "$failures" -eq 0 ]
