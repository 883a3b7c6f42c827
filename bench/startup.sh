#!/usr/bin/env bash
# Start-up time and memory of the game next to the bare reference window
# (bench/bare_window.cpp), both timed from outside by bench/xwatch under a
# private Xvfb: the same method for both, no code added to either.
#
#   bench/startup.sh [BUILD_DIR]        (default: build-perf beside bench/)
#   RUNS=10 MEMORY_RUNS=5 SETTLE=3      (the defaults)
#
# Start-up runs alternate between the two programs so that both meet the
# same load; memory runs do the same, taking RSS and PSS SETTLE seconds
# after the main window is first drawn. Prints a table of medians, then one
# "summary" line for bench/run-all.sh.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "${1:-$here/../build-perf}" && pwd)
runs=${RUNS:-10}
memory_runs=${MEMORY_RUNS:-5}
settle=${SETTLE:-3}
# shellcheck source=bench/lib.sh
source "$here/lib.sh"

display=""
start_xvfb display
export DISPLAY=$display QT_QPA_PLATFORM=xcb
cd "$build" # the game looks for its sounds in the working directory

game=(--splash About --main "Zentavo v.1.0 - Quorvane" -- ./zentavo)
bare=(--splash "Bare splash" --main "Bare window" -- ./bench/bare_window)
out=$BENCH_TMP
for ((i = 0; i < runs; i++)); do
    ./bench/xwatch "${game[@]}" >>"$out/game.start"
    ./bench/xwatch "${bare[@]}" >>"$out/bare.start"
done
for ((i = 0; i < memory_runs; i++)); do
    ./bench/xwatch --settle "$settle" "${game[@]}" >>"$out/game.memory"
    ./bench/xwatch --settle "$settle" "${bare[@]}" >>"$out/bare.memory"
done

row() { # LABEL KEY KIND UNIT
    local game_value bare_value
    game_value=$(field "$2" "$out/game.$3" | median)
    bare_value=$(field "$2" "$out/bare.$3" | median)
    awk -v label="$1" -v g="$game_value" -v b="$bare_value" -v unit="$4" 'BEGIN {
        printf "  %-40s %10.1f %10.1f %+9.1f %+8.1f%%  %s\n", label, g, b, g - b, 100 * (g - b) / b, unit }'
    summary+=" $2_$3=$game_value bare_$2_$3=$bare_value"
}

summary="summary"
echo "Start-up: medians of $runs runs each, timed by xwatch under Xvfb ($DISPLAY)"
printf '  %-40s %10s %10s %9s %9s\n' "" zentavo bare diff diff%
row "process start -> splash on screen" splash_ms start ms
row "splash closed -> main window on screen" gap_ms start ms
row "process start -> main window on screen" main_ms start ms
echo
echo "Memory ${settle} s after the main window is on screen: medians of $memory_runs runs each"
row "resident set (VmRSS)" rss_kb memory kB
row "proportional set (Pss)" pss_kb memory kB
echo "$summary"
