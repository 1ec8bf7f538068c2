# The time each step of a build script takes, reported on one line at its end.
# Sourced by scripts/windows.sh and scripts/arm64.sh:
#
#   timed "cross-build" COMMAND [ARGUMENT...]   runs the command, notes its time
#   report_timings Windows                      "== Windows: cross-build 64 s, ..."

timings=()

timed() { # label, command...
    local label=$1 start
    shift
    start=$(date +%s)
    "$@"
    timings+=("$label $(($(date +%s) - start)) s")
}

report_timings() { # name
    [ ${#timings[@]} -eq 0 ] || echo "== $1: $(IFS=,; echo "${timings[*]}" | sed 's/,/, /g')"
}
