#!/usr/bin/env bash
# The organ engine alone (render --engine) renders every MIDI file exactly as the
# built VST3, loaded through JUCE's VST3 hosting, does: the same WAV, byte for
# byte, for every organ type, with controllers that move parameters, at several
# rates, block sizes and channel counts.
#   engine_matches_plugin.sh RENDER_TOOL SOURCE_DIR
set -uo pipefail
tool=$1 source_dir=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
python3 "$source_dir/tests/tools/performance_midi.py" "$work/performance.mid" || exit 1
failures=0 cases=0

# same NAME MIDI [render options]...
same() {
    local name=$1 midi=$2
    shift 2
    cases=$((cases + 1))
    if ! timeout 300 "$tool" --quiet --midi "$midi" --out "$work/plugin.wav" "$@" >/dev/null \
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
same "demo, defaults" "$source_dir/demo/demo.mid"
same "B3, controllers" "$perf"
same "B3, second harmonic, soft slow percussion, vibrato, 44.1 kHz in 37-sample blocks" "$perf" \
    --set "Perc Harmonic=0" --set "Perc Soft=1" --set "Perc Fast=0" --set "Paradise Mod=1" --set "Chorus/Vibrato=0.9" \
    --rate 44100 --block 37
same "FARFISA, mono, 7-sample blocks" "$perf" --set "Organ Type=0.3333" --channels 1 --block 7
same "VOX, fuzz, reverb, 96 kHz in 4096-sample blocks" "$perf" --set "Organ Type=0.6667" --set "Drive Type=0.5" \
    --set "Drive=0.7" --set "Reverb=0.8" --rate 96000 --block 4096
same "CHURCH, crunch, rotors stopped, six channels" "$perf" --set "Organ Type=1" --set "Drive Type=1" \
    --set "Leslie Speed=0.5" --channels 6

echo "$((cases - failures)) passed, $failures failed"
[ "$failures" -eq 0 ]
