#!/usr/bin/env bash
# The Windows installer as a user goes through it, under Wine, each time in a
# Wine prefix of its own made fresh (a new Windows, as it were).
#
#   installer_test.sh silent WINE_RUN PREFIX SETUP ZIP_FOLDER WINDOWS_CHECKS RENDER MIDI
#       /S installs every part where it belongs; the installed VST3, found by a
#       scan of the system's VST3 folders, lists and loads its presets, plays,
#       and renders MIDI as the build's own VST3 does; installing again, over an
#       older or the same version, updates in place with one uninstall entry;
#       over a newer version Setup refuses; the uninstaller takes away every
#       installed file and registry key and keeps a preset the user saved.
#   installer_test.sh clicks WINE_RUN PREFIX SETUP OUT_DIR
#       (on a display: xvfb-run) the interactive Setup driven by clicks, page by
#       page, each page's screenshot in OUT_DIR; the parts are then installed.
set -uo pipefail
mode=$1 wine_run=$2 prefix=$3 setup=$4
shift 4
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
ok() { echo "ok: $*"; }

product="Brassgate Organ" vendor=Orrinmoor
key="HKLM\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\$vendor $product"
uninstall_list="HKLM\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall"

# A new prefix. Wine links Documents to $HOME: an empty home of the test's own,
# and a real Documents folder inside the prefix, as Windows has.
mkdir -p "$(dirname "$prefix")"
prefix=$(cd "$(dirname "$prefix")" && pwd)/$(basename "$prefix")
export WINEPREFIX=$prefix # for wineserver -w
rm -rf "$prefix"
export HOME="$work/home"
mkdir -p "$HOME"
wine() { "$wine_run" "$prefix" "$@"; }
wine cmd /c ver > /dev/null 2>&1 || { echo "FAIL: no Wine prefix"; exit 1; }
user_dir=$(ls -d "$prefix/drive_c/users/"*/ | grep -v /Public/ | head -1)
rm -f "$user_dir/Documents" && mkdir -p "$user_dir/Documents"

c="$prefix/drive_c"
bundle="$c/Program Files/Common Files/VST3/$product.vst3"
program_dir="$c/Program Files/$vendor/$product"
program="$program_dir/$product.exe"
uninstaller="$program_dir/Uninstall $product.exe"
shortcut="$c/ProgramData/Microsoft/Windows/Start Menu/Programs/$product.lnk"
presets="$user_dir/Documents/VST3 Presets/$vendor/$product"

# Runs Setup (or the uninstaller) and waits for every process it started.
run_setup() { # program, arguments...
    local status
    wine "$@" > "$work/setup.log" 2>&1
    status=$?
    wineserver -w
    return $status
}

reg_value() { # name: the value in the organ's uninstall key, or nothing
    wine reg query "$key" /v "$1" 2> /dev/null | tr -d '\r' | awk -v n="$1" '$1 == n { $1 = ""; $2 = ""; sub(/^  /, ""); print }'
}

entries() { # the number of entries in the list of installed programs named after the organ
    wine reg query "$uninstall_list" /s 2> /dev/null | tr -d '\r' | grep -cE "^ +DisplayName +REG_SZ +$product\$"
}

check_installed() { # label
    local p missing=0
    for p in "$bundle/Contents/x86_64-win/$product.vst3" "$program" "$uninstaller" "$shortcut"; do
        [ -f "$p" ] || { fail "$1: ${p#"$c/"} is missing"; missing=1; }
    done
    [ "$missing" -eq 1 ] || ok "$1: the VST3, the program, its uninstaller and the Start-menu entry are in place"
}

case $mode in
silent)
    zip_folder=$1 checks=$2 render=$3 midi=$4

    # --- A silent install into the new prefix ---------------------------------
    run_setup "$setup" /S || fail "Setup /S exited with an error"
    check_installed "install"
    diff -r "$zip_folder/$product.vst3" "$bundle" > /dev/null && cmp -s "$zip_folder/$product.exe" "$program" \
        && ok "install: the VST3 bundle and the program are the zip's, file for file" \
        || fail "install: the installed VST3 or program differs from the zip's"
    [ "$(ls "$presets" | wc -l)" -eq "$(ls "$zip_folder/Presets" | wc -l)" ] && diff -r "$zip_folder/Presets" "$presets" > /dev/null \
        && ok "install: the $(ls "$presets" | wc -l) factory presets in Documents\\VST3 Presets\\$vendor\\$product" \
        || fail "install: the preset folder does not hold the zip's presets"
    for pair in "DisplayName=$product" "Publisher=$vendor" "DisplayVersion=$(basename "$setup" | cut -d- -f2)" \
                "DisplayIcon=C:\\Program Files\\$vendor\\$product\\Uninstall $product.exe,0" \
                "UninstallString=\"C:\\Program Files\\$vendor\\$product\\Uninstall $product.exe\""; do
        got=$(reg_value "${pair%%=*}")
        [ "$got" = "${pair#*=}" ] && ok "uninstall entry: ${pair%%=*} is $got" || fail "uninstall entry: ${pair%%=*} is '$got', not '${pair#*=}'"
    done
    size=$(($(reg_value EstimatedSize)))
    kb=$(du -sk --apparent-size "$bundle" "$program" "$uninstaller" "$presets" | awk '{ s += $1 } END { print s }')
    [ "$size" -ge $((kb * 9 / 10)) ] && [ "$size" -le $((kb * 11 / 10 + 50)) ] \
        && ok "uninstall entry: EstimatedSize $size kB, the files take $kb kB" \
        || fail "uninstall entry: EstimatedSize $size kB, but the files take $kb kB"

    # --- The installed VST3 as a DAW finds it ---------------------------------
    # (Wine's C runtime ends each line with CR LF.)
    if { wine "$checks" --installed-plugin 2>&1 | tr -d '\r' > "$work/scan.log"; } \
        && grep -q "^found \"$product\" by \"$vendor\" in C:\\\\Program Files\\\\Common Files\\\\VST3\\\\$product.vst3" "$work/scan.log" \
        && grep -q "^presets in .*: $(ls "$zip_folder/Presets" | wc -l)\$" "$work/scan.log"; then
        ok "the installed VST3: found in Common Files\\VST3, $(grep -c '^  ' "$work/scan.log") presets listed and loaded, $(grep '^chord' "$work/scan.log")"
    else
        fail "the installed VST3 as a DAW finds it:"
        sed 's/^/    /' "$work/scan.log"
    fi
    wine "$render" --quiet --plugin "C:\\Program Files\\Common Files\\VST3\\$product.vst3" --midi "Z:$midi" \
        --tail 1 --out "Z:$work/installed.wav" > "$work/render.log" 2>&1 || { fail "render with the installed VST3"; cat "$work/render.log"; }
    wine "$render" --quiet --plugin "Z:$zip_folder/$product.vst3" --midi "Z:$midi" \
        --tail 1 --out "Z:$work/zip.wav" > "$work/render.log" 2>&1 || { fail "render with the zip's VST3"; cat "$work/render.log"; }
    [ -s "$work/installed.wav" ] && cmp -s "$work/installed.wav" "$work/zip.wav" \
        && ok "the installed VST3 renders $(basename "$midi") byte for byte as the zip's ($(stat -c %s "$work/installed.wav") bytes)" \
        || fail "the installed VST3's render differs from the zip's"

    # --- Installing again: over an older, the same and a newer version --------
    version=$(reg_value DisplayVersion)
    # Setup's answer to each installed version: exit code, version installed after.
    while read -r installed code after; do
        wine reg add "$key" /v DisplayVersion /d "$installed" /f > /dev/null 2>&1
        rm -f "$presets/$(ls "$zip_folder/Presets" | head -1)" # an installed file gone missing
        run_setup "$setup" /S
        status=$?
        now=$(reg_value DisplayVersion)
        restored=$([ -f "$presets/$(ls "$zip_folder/Presets" | head -1)" ] && echo yes || echo no)
        if [ "$status" -eq "$code" ] && [ "$now" = "$after" ] && [ "$(entries)" -eq 1 ] \
            && { [ "$code" -ne 0 ] || [ "$restored" = yes ]; }; then
            ok "over version $installed: exit code $status, version $now, one uninstall entry"
        else
            fail "over version $installed: exit code $status (expected $code), version $now (expected $after), $(entries) uninstall entries, files restored: $restored"
        fi
        [ "$code" -eq 0 ] || cp "$zip_folder/Presets/$(ls "$zip_folder/Presets" | head -1)" "$presets/"
    done << EOF
4.9.1 0 $version
$version 0 $version
99.0.0 3 99.0.0
EOF
    wine reg add "$key" /v DisplayVersion /d "$version" /f > /dev/null 2>&1
    check_installed "after the upgrades"

    # --- Uninstalling, with a preset the user saved ---------------------------
    cp "$presets/$(ls "$presets" | head -1)" "$presets/My Own Sound.vstpreset"
    run_setup "$uninstaller" /S || fail "the uninstaller exited with an error"
    left=()
    for p in "$bundle" "$program_dir" "$c/Program Files/$vendor" "$shortcut" "$c/Program Files/Common Files/VST3"; do
        [ ! -e "$p" ] || left+=("${p#"$c/"}")
    done
    for f in "$zip_folder"/Presets/*.vstpreset; do
        [ ! -e "$presets/$(basename "$f")" ] || left+=("factory preset $(basename "$f")")
    done
    [ ${#left[@]} -eq 0 ] && ok "uninstall: every installed file and folder is gone" || fail "uninstall left: ${left[*]}"
    wine reg query "$key" > /dev/null 2>&1 && fail "uninstall: the uninstall key is still there" \
        || ok "uninstall: the uninstall key is gone ($(entries) entries named $product)"
    [ "$(ls "$presets")" = "My Own Sound.vstpreset" ] && ok "uninstall: the user's preset stays, alone in its folder" \
        || fail "uninstall: the preset folder holds '$(ls "$presets" 2> /dev/null | tr '\n' ' ')', not the user's preset alone"
    ;;
clicks)
    out=$1
    mkdir -p "$out"
    rm -f "$out"/*.png
    shot() { # name: the Setup window, as PNG
        xwd -root -silent > "$work/screen.xwd"
        convert "xwd:$work/screen.xwd" -crop "${WIDTH}x${HEIGHT}+${X}+${Y}" +repage "$out/$1.png"
    }
    wine "$setup" > "$work/setup.log" 2>&1 &
    setup_pid=$!
    window=
    for _ in $(seq 1 60); do
        window=$(xdotool search --onlyvisible --name "^$product [0-9.]+ Setup\$" 2> /dev/null | head -1) || true
        [ -z "$window" ] || break
        sleep 1
    done
    [ -n "$window" ] || { fail "Setup: no window"; cat "$work/setup.log"; exit 1; }
    sleep 2
    eval "$(xdotool getwindowgeometry --shell "$window")" # X, Y, WIDTH, HEIGHT
    echo "Setup window ${WIDTH}x${HEIGHT} at $X,$Y"
    # The Next / Install / Finish button sits at the same place on every page:
    # right of centre on the bottom row, left of Cancel.
    next=($((X + WIDTH - 130)) $((Y + HEIGHT - 25)))
    # Each click must bring the next page.
    turned() { # page before, page after
        local d
        d=$(compare -metric AE "$out/$1.png" "$out/$2.png" null: 2>&1) || true
        [[ $d =~ ^[0-9]+$ && $d -gt 5000 ]] && ok "click: $1 page -> $2 page ($d pixels changed)" \
            || fail "click: the $1 page did not give way to the $2 page ($d pixels changed)"
    }
    shot welcome
    xdotool mousemove "${next[@]}" click 1
    sleep 2
    # The pointer over "Standalone program" shows its description, as a user sees it.
    xdotool mousemove $((X + 270)) $((Y + 163))
    sleep 1
    shot components
    turned welcome components
    xdotool mousemove "${next[@]}" click 1 # "Install"
    # The uninstaller is written last; the finish page follows.
    for _ in $(seq 1 60); do
        [ -f "$uninstaller" ] && break
        sleep 1
    done
    sleep 3
    shot finish
    turned components finish
    xdotool mousemove "${next[@]}" click 1
    for _ in $(seq 1 30); do
        kill -0 "$setup_pid" 2> /dev/null || break
        sleep 1
    done
    if kill -0 "$setup_pid" 2> /dev/null; then
        fail "Setup is still open after the click on Finish"
        kill "$setup_pid"
    else
        wait "$setup_pid" && ok "Setup closed with exit code 0" || fail "Setup exited with an error"
    fi
    wineserver -w
    check_installed "clicked install"
    [ "$(ls "$presets" 2> /dev/null | wc -l)" -gt 0 ] && ok "clicked install: $(ls "$presets" | wc -l) presets" \
        || fail "clicked install: no presets"
    ;;
*)
    echo "usage: installer_test.sh silent|clicks ..." >&2
    exit 2
    ;;
esac

[ "$failures" -eq 0 ] && echo "installer $mode: all passed" || { echo "installer $mode: $failures failed"; exit 1; }
