#!/usr/bin/env bash
# The Windows build, cross-compiled on Debian from the same sources as Linux, and
# its checks under Wine.
#
#   scripts/windows.sh build        (make windows) installs the cross toolchain and
#       Wine, builds the Windows libraries from Debian's source packages (once),
#       cross-builds the VST3, the Standalone and the tools in build-windows, and
#       writes dist/ with the zip a Windows user unpacks and the installer
#       (makensis); BRASSGATE_SIGN_COMMAND, if set, signs the installer and
#       its uninstaller (docs/windows.md, "Signing")
#   scripts/windows.sh test         (make test-windows) the above, then the Linux
#       build's render tool, and every Windows test under Wine on a virtual
#       display (ctest), and a screenshot of the editor in the Windows module
#   scripts/windows.sh screenshot [DIR]   the screenshot alone, into DIR
#       (default docs/images) as editor-windows.png
set -euo pipefail
cd "$(dirname "$0")/.."
what=${1:-build}
# The folder of the preset "windows" (CMakePresets.json).
win_dir=build-windows
source scripts/timings.sh

build() {
    timed dependencies bash scripts/windows-deps.sh "$win_dir/deps"
    timed cross-build cross_build
    timed dist package
    timed installer installer
}

cross_build() {
    # Configured on every run: CMake redoes only what changed, and a new option
    # or setting reaches an existing build tree too.
    cmake --preset windows
    # The factory presets are written under Wine during the build, which wants a display.
    xvfb-run -a cmake --build --preset windows -j "${JOBS:-2}"
}

# dist/: the zip a Windows user unpacks (CPack, from the install rules of
# cmake/WindowsPlugin.cmake), and the same files unpacked beside it.
package() {
    local zip
    # Only the Windows files: dist/ holds the other platforms' archives too.
    mkdir -p dist
    rm -rf dist/*-windows-x64.zip dist/*" for Windows"
    (cd "$win_dir" && cpack -G ZIP --config CPackConfig.cmake > cpack.log) || { cat "$win_dir/cpack.log"; exit 1; }
    rm -rf dist/_CPack_Packages
    zip=$(ls dist/*.zip)
    (cd dist && cmake -E tar xf "$(basename "$zip")")
    echo "Wrote $zip:"
    (cd dist && cmake -E tar tf "$(basename "$zip")" | grep -v '\.vstpreset$' | sed 's/^/  /')
    echo "  ... and $(cd dist && cmake -E tar tf "$(basename "$zip")" | grep -c '\.vstpreset$') factory presets in Presets/"
}

# dist/BrassgateOrgan-<version>-windows-x64-setup.exe: the installer, written by
# Debian's makensis from cmake/windows/installer.nsi and the zip's files as
# package() unpacked them. The uninstaller removes the factory presets by name,
# so their names go to the script as a generated list.
installer() {
    local files presets sign=()
    # shellcheck source=/dev/null
    . "$win_dir/product.env"
    # makensis reads paths relative to the script's folder: these are absolute.
    files="$(pwd)/dist/$BRASSGATE_PRODUCT $BRASSGATE_VERSION for Windows"
    presets="$(pwd)/$win_dir/windows/installer-presets.nsh"
    {
        echo '!macro FactoryPresets ACTION'
        for f in "$files"/Presets/*.vstpreset; do
            echo "    !insertmacro \${ACTION} \"$(basename "$f")\""
        done
        echo '!macroend'
    } > "$presets"
    # Code signing: a command that signs a Windows executable in place, given its
    # path (for instance a script around osslsigncode and the company's
    # certificate). There is no certificate here, so by default nothing is signed.
    if [ -n "${BRASSGATE_SIGN_COMMAND:-}" ]; then
        sign=("-DSIGN=$BRASSGATE_SIGN_COMMAND")
    else
        echo "(the installer is not signed: BRASSGATE_SIGN_COMMAND is not set)"
    fi
    rm -f dist/*-windows-x64-setup.exe
    makensis -V2 -INPUTCHARSET UTF8 -DSETTINGS="$(pwd)/$win_dir/windows/installer-settings.nsh" -DPRESETS="$presets" \
        -DFILES="$files" -DOUTDIR="$(pwd)/dist" "${sign[@]}" cmake/windows/installer.nsi
    echo "Wrote $(ls dist/*-windows-x64-setup.exe)"
}

# Every Windows test under Wine on a virtual display, the renders' report, and
# the editor's screenshot.
run_tests() {
    xvfb-run -a -s "-screen 0 1024x768x24" ctest --preset windows
    cat "$win_dir/tests/windows/renders/report.txt"
    screenshot "$win_dir/screenshots"
}

# The editor of the Windows module in a window on a virtual display, a chord
# playing, as Wine draws it.
screenshot() { # output folder
    mkdir -p "$1"
    xvfb-run -a -s "-screen 0 1024x768x24" bash tests/windows/screenshot.sh \
        scripts/wine-run.sh "$win_dir/wine" "$win_dir/tests/windows/windows_checks.exe" "$1/editor-windows.png"
}

case $what in
build)
    build
    ;;
test)
    build
    # The Linux renders the Windows ones are compared with (in build).
    timed "Linux render tools" bash scripts/build.sh render engine_render
    timed "tests under Wine" run_tests
    ;;
screenshot)
    screenshot "${2:-docs/images}"
    ;;
*)
    echo "usage: scripts/windows.sh build|test|screenshot [DIR]" >&2
    exit 2
    ;;
esac

report_timings Windows
