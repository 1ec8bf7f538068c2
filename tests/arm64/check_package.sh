#!/usr/bin/env bash
# The Linux arm64 archive as a user meets it: unpacked into a folder of its
# own, it holds what Install.txt lists, every program and plug-in in it is an
# AArch64 one that needs nothing beyond what it names and what it carries (its
# copy of Highway, found beside it), and the unpacked VST3 and LV2 play a chord.
#   check_package.sh ARCHIVE QEMU RENDER_HERE SOURCE_DIR LV2_URI PRESET_COUNT
set -uo pipefail
archive=$1 qemu=$2 render=$3 source_dir=$4 lv2_uri=$5 preset_count=$6
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
check() { # description, command...
    local what=$1
    shift
    if "$@" > "$work/out.txt" 2>&1; then
        echo "ok: $what"
    else
        echo "FAIL: $what"
        sed 's/^/    /' "$work/out.txt" | tail -20
        failures=$((failures + 1))
    fi
}

[ -f "$archive" ] || { echo "FAIL: no $archive (make arm64 writes it)"; exit 1; }
tar xzf "$archive" -C "$work"
folder=$(echo "$work"/*/)
folder=${folder%/}
vst3="$folder/Brassgate Organ.vst3"
lv2="$folder/Brassgate Organ.lv2"
binaries=("$vst3/Contents/aarch64-linux/Brassgate Organ.so" "$lv2/libBrassgate Organ.so" "$folder/Brassgate Organ")

check "Install.txt and the Highway licence" test -s "$folder/Install.txt" -a -s "$folder/Licenses/Highway.txt"
check "$preset_count factory presets" test "$(ls "$folder/Presets" | grep -c '\.vstpreset$')" -eq "$preset_count"
check "the LV2 bundle's metadata and presets" test -s "$lv2/manifest.ttl" -a -s "$lv2/dsp.ttl" -a -d "$lv2/presets"
for binary in "${binaries[@]}"; do
    name=${binary#"$folder/"}
    check "$name is AArch64" grep -q 'Machine:.*AArch64' <(readelf -h "$binary")
    # As the ARM loader resolves its libraries on a machine with no Highway
    # loaded yet: the copy beside it, and nothing missing.
    check "$name finds Highway beside it" bash -c '
        "$1" -cpu cortex-a72 /lib/ld-linux-aarch64.so.1 --list "$2" > "$3/list.txt" && cat "$3/list.txt" &&
        grep -qF "libhwy.so.1 => $(dirname "$2")/libhwy.so.1" "$3/list.txt" && ! grep -q "not found" "$3/list.txt"
    ' _ "$qemu" "$binary" "$work"
    # Only libraries every desktop Linux has, and the one it carries.
    unexpected=$(readelf -d "$binary" | sed -n 's/.*NEEDED.*\[\(.*\)\]/\1/p' |
        grep -vxE 'lib(c|m|gcc_s|stdc\+\+|png16|jpeg|freetype|asound|z|hwy)\.so\.[0-9]+' || true)
    check "$name needs no other library" test -z "$unexpected"
done

# A chord held for a second (960 ticks a second).
midi="$work/chord.mid"
/usr/bin/python3 -c "import sys; sys.path.insert(0, sys.argv[1]); from audiofiles import write_midi
write_midi(sys.argv[2], [(0, bytes([0x90, n, 100])) for n in (48, 60, 64, 67)] + [(960, bytes([0x80, n, 0])) for n in (48, 60, 64, 67)], ticks_per_beat=480)" \
    "$source_dir/tools/audiofiles" "$midi"
check "the unpacked VST3 plays a chord" bash -c '
    "$1" --quiet --plugin "$2" --midi "$3" --out "$4/vst3.wav" --tail 0.5 &&
    /usr/bin/python3 -c "import numpy, soundfile, sys; x = soundfile.read(sys.argv[1])[0]; sys.exit(0 if numpy.abs(x).max() > 0.01 else 1)" "$4/vst3.wav"
' _ "$render" "$vst3" "$midi" "$work"
check "the unpacked LV2 plays a chord" bash -c '
    LV2_PATH="$2" "$1" --quiet --plugin "$3" --midi "$4" --out "$5/lv2.wav" --tail 0.5 &&
    /usr/bin/python3 -c "import numpy, soundfile, sys; x = soundfile.read(sys.argv[1])[0]; sys.exit(0 if numpy.abs(x).max() > 0.01 else 1)" "$5/lv2.wav"
' _ "$render" "$folder" "$lv2_uri" "$midi" "$work"

echo "$failures failed"
[ "$failures" -eq 0 ]
