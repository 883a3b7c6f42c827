# shellcheck shell=bash
# Shared by the bench scripts: private X servers, medians, clean-up.
# Source it; it installs an EXIT trap that stops what the script started.

BENCH_PIDS=()

# Stops what was started, the latest first: the programs before their X
# servers.
bench_cleanup() {
    local i pid
    for ((i = ${#BENCH_PIDS[@]} - 1; i >= 0; i--)); do
        pid=${BENCH_PIDS[i]}
        kill "$pid" 2>/dev/null || true
        wait "$pid" 2>/dev/null || true
    done
    [ -n "${BENCH_TMP:-}" ] && rm -rf "$BENCH_TMP"
}
trap bench_cleanup EXIT

BENCH_TMP=$(mktemp -d)
# Qt wants a private runtime directory; without one it warns on every start.
export XDG_RUNTIME_DIR="$BENCH_TMP/runtime"
mkdir -m 0700 "$XDG_RUNTIME_DIR"

# start_xvfb VAR: starts an Xvfb on a display it picks itself, stores ":N"
# in VAR once the server is ready, and stops it on exit.
start_xvfb() {
    local fifo="$BENCH_TMP/display.$RANDOM" number=""
    mkfifo "$fifo"
    Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp -noreset 3>"$fifo" >/dev/null 2>&1 &
    BENCH_PIDS+=($!)
    read -r number <"$fifo" || true
    rm -f "$fifo"
    if [ -z "$number" ]; then
        echo "Xvfb did not start" >&2
        exit 1
    fi
    printf -v "$1" ':%s' "$number"
}

# Reads numbers, one a line, and prints their median.
median() {
    sort -g | awk '{ v[NR] = $1 }
        END { if (NR == 0) print "nan"; else if (NR % 2) print v[(NR + 1) / 2];
              else print (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}

# field KEY FILE: the values of KEY=value across the lines of FILE.
field() {
    grep -o "$1=[0-9.]*" "$2" | cut -d= -f2
}
