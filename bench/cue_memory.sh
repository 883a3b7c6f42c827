#!/usr/bin/env bash
# What the first sound cue costs in memory and threads: the game under a
# private Xvfb, its main window on screen, then "Skip Turn" pressed with no
# game running, which plays "Error.wav" asynchronously. RSS (VmRSS), PSS
# (smaps_rollup) and the number of threads are read before the press and
# SETTLE seconds after it.
#
#   bench/cue_memory.sh [BUILD_DIR]     (default: build-perf beside bench/)
#   RUNS=5 SETTLE=3                     (the defaults)
#   SERVER=1: a private PulseAudio server with a null sink plays the cue;
#   without it there is no sound server, as on this machine.
#
# Prints medians, then one "summary" line.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "${1:-$here/../build-perf}" && pwd)
# The benchmarks open the program's modules (sound, Avahi, router) from the build folder.
export ZENTAVO_MODULE_DIR=$build
runs=${RUNS:-5}
settle=${SETTLE:-3}
# shellcheck source=bench/lib.sh
source "$here/lib.sh"

display=""
start_xvfb display
export DISPLAY=$display QT_QPA_PLATFORM=xcb

if [ -n "${SERVER:-}" ]; then
    server_dir="$BENCH_TMP/pulse"
    mkdir -m 0700 "$server_dir"
    HOME=$server_dir XDG_RUNTIME_DIR=$server_dir XDG_CONFIG_HOME=$server_dir \
        pulseaudio --daemonize=no -n --use-pid-file=no --exit-idle-time=-1 \
        --load="module-null-sink sink_name=bench" \
        --load="module-native-protocol-unix auth-anonymous=1 socket=$server_dir/native" \
        >/dev/null 2>&1 &
    BENCH_PIDS+=($!)
    for _ in $(seq 100); do
        [ -S "$server_dir/native" ] && break
        sleep 0.1
    done
    export PULSE_SERVER=unix:$server_dir/native
else
    export PULSE_SERVER=unix:$BENCH_TMP/no-server
fi
cd "$build" # the game looks for its sounds in the working directory

# measure PID: "rss_kb=N pss_kb=N threads=N"
measure() {
    echo "rss_kb=$(awk '/^VmRSS/ { print $2 }' "/proc/$1/status")" \
        "pss_kb=$(awk '/^Pss:/ { print $2 }' "/proc/$1/smaps_rollup")" \
        "threads=$(ls "/proc/$1/task" | wc -l)"
}

out=$BENCH_TMP
for ((i = 0; i < runs; i++)); do
    ./zentavo 2>/dev/null &
    game=$!
    BENCH_PIDS+=("$game")
    window=$(timeout 20 xdotool search --sync --onlyvisible --name '^Zentavo v\.1\.0 - Quorvane$' | head -n 1)
    sleep "$settle"
    measure "$game" >>"$out/before"
    # Button3 "Skip Turn", at its middle: refused without a game, "Error.wav".
    xdotool mousemove --window "$window" 365 234 click 1
    sleep "$settle"
    measure "$game" >>"$out/after"
    kill "$game"
    wait "$game" 2>/dev/null || true
done

summary="summary"
where="without a sound server"
[ -n "${SERVER:-}" ] && where="with a PulseAudio server"
echo "The first cue (\"Error.wav\", asynchronous), $where: medians of $runs runs"
printf '  %-16s %12s %12s %10s\n' "" "before cue" "after cue" diff
for key in rss_kb pss_kb threads; do
    before=$(field "$key" "$out/before" | median)
    after=$(field "$key" "$out/after" | median)
    printf '  %-16s %12s %12s %+10d\n' "$key" "$before" "$after" "$(awk -v a="$after" -v b="$before" 'BEGIN { print a - b }')"
    summary+=" ${key}_before=$before ${key}_after=$after"
done
echo "$summary"
