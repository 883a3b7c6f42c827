#!/usr/bin/env bash
# Builds the release build and runs every measurement in docs/PERFORMANCE.md:
# the game core (bench_core), the board repaint (bench_canvas), the move
# latency (bench_latency), a flooding and a vanished peer (bench_flood,
# bench_vanished: run as root, or where user namespaces are allowed),
# start-up and memory (startup.sh), the idle cost (idle.sh) and finding a game
# on the local network (bench_discovery: run as root) and the host's router
# asked to forward the game's port (bench_router: run as root) and playing over
# Tor in a private Tor network (bench_tor: run as root); then prints the goals,
# the figures and a verdict for each.
#
#   bench/run-all.sh [BUILD_DIR]         (default: build-perf at the top)
#
# Everything printed is also written to BUILD_DIR/bench-results.txt.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/.." && pwd)
build=${1:-$root/build-perf}

# The game's own packages, Google Benchmark and what the outside
# measurements use.
"$root/scripts/install-deps.sh" game bench
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DZENTAVO_WERROR=ON \
    -DBUILD_TESTING=OFF -DZENTAVO_BENCH=ON >/dev/null
cmake --build "$build" -j "$(nproc)" \
    --target zentavo bench_core bench_canvas bench_latency bench_flood bench_vanished bench_strangers \
    bench_resume bench_discovery bench_hostilelan bench_router bench_tor bare_window xwatch >/dev/null
build=$(cd "$build" && pwd)
# The benchmarks open the program's modules (sound, Avahi, router) from the build folder.
export ZENTAVO_MODULE_DIR=$build

results=$(mktemp -d)
trap 'rm -rf "$results"' EXIT
exec > >(tee "$build/bench-results.txt") 2>&1

section() { printf '\n== %s\n\n' "$*"; }

# run NAME COMMAND...: runs a measurement, keeping its output in $results.
run() {
    local name=$1
    shift
    if ! "$@" 2>"$results/$name.err" | tee "$results/$name.out"; then
        echo "($name failed:)"
        cat "$results/$name.err"
    fi
}

# value NAME KEY: KEY's value on the summary line of measurement NAME.
value() {
    grep -h '^summary' "$results/$1.out" 2>/dev/null | tr ' ' '\n' | sed -n "s/^$2=//p" | head -n 1
}

section "Machine"
echo "  CPU:    $(nproc) x $(sed -n 's/^model name\s*: //p' /proc/cpuinfo | head -n 1)"
echo "  RAM:    $(awk '/^MemTotal/ { printf "%.1f GiB", $2 / 1048576 }' /proc/meminfo)"
echo "  system: $(. /etc/os-release && echo "$PRETTY_NAME"), Linux $(uname -r)"
echo "  Qt:     $(dpkg-query -W -f='${Version}' qt6-base-dev 2>/dev/null || echo unknown)"
echo "  load:   $(cut -d' ' -f1-3 /proc/loadavg) (1, 5, 15 min) at the start"

# Google Benchmark programs: five repetitions each, in random order so that a
# change in the machine's load spreads over all of them; shown as their mean,
# median, standard deviation and coefficient of variation.
repeated=(--benchmark_repetitions=5 --benchmark_enable_random_interleaving=true
    --benchmark_display_aggregates_only=true)

section "Game core (bench_core), 5 repetitions"
run core "$build/bench/bench_core" "${repeated[@]}" --benchmark_out="$results/core.csv" \
    --benchmark_out_format=csv
section "Board repaint (bench_canvas), 5 repetitions"
run canvas "$build/bench/bench_canvas" "${repeated[@]}"
section "Move latency (bench_latency)"
run latency "$build/bench/bench_latency"
section "A flooding peer (bench_flood)"
run flood "$build/bench/bench_flood"
section "A vanished peer (bench_vanished, in a private network namespace)"
run vanished "$build/bench/bench_vanished" 3
section "Strangers on the port (bench_strangers)"
run strangers "$build/bench/bench_strangers"

section "A cut link back (bench_resume, in a private network namespace)"
run resume "$build/bench/bench_resume"
section "Start-up and memory (bench/startup.sh)"
run startup "$here/startup.sh" "$build"
section "Idle (bench/idle.sh)"
run idle "$here/idle.sh" "$build"
section "Finding a game on the local network (bench_discovery)"
run discovery "$build/bench/bench_discovery"
section "A local network against the player (bench_hostilelan)"
run hostilelan "$build/bench/bench_hostilelan"
section "The host's router asked (bench_router, in network namespaces of its own)"
run router "$build/bench/bench_router"
section "Playing over Tor (bench_tor, in a private Tor network of its own)"
run tor "$build/bench/bench_tor"

# ---------------------------------------------------------------------------
# The goals

core_ns=$(awk -F, '$1 == "\"BM_MoveRoundTrip_median\"" { printf "%.0f", $3 }' \
    "$results/core.csv" 2>/dev/null)

# verdict OK: "met" when the awk condition OK holds, else "NOT met".
verdict() { awk "BEGIN { exit !($1) }" 2>/dev/null && echo met || echo "NOT met"; }
# within A B [BOUND]: A is within BOUND (10 %) of B, or below it.
within() { verdict "$1 != \"\" && $2 > 0 && $1 <= (1 + ${3:-10} / 100) * $2"; }
percent() { awk -v a="$1" -v b="$2" 'BEGIN { if (b > 0) printf "%+.1f%%", 100 * (a - b) / b }'; }

section "Summary: goals, figures, verdicts (load now: $(cut -d' ' -f1-3 /proc/loadavg))"
row() { printf '  %-46s %-26s %-20s %s\n' "$@"; }
row "goal" "measured" "reference" "verdict"
row "core: move + encoding + decoding < 1 us" "${core_ns:-?} ns" "1000 ns" \
    "$(verdict "\"$core_ns\" != \"\" && $core_ns < 1000")"

ratio=$(value latency ratio)
row "latency <= 2 x (round trip + repaint)" \
    "$(value latency latency_us) us, ratio ${ratio:-?}" \
    "$(value latency echo_us) + $(value latency repaint_us) us" \
    "$(verdict "\"$ratio\" != \"\" && $ratio <= 2")"
row "  (without the mover's own window paint)" \
    "$(value latency apart_us) us, ratio $(value latency apart_ratio)" "" ""

flood=$(value flood flood_unresponsive_ms)
row "flood: window unresponsive <= 100 ms at a time" "${flood:-?} ms longest" "" \
    "$(verdict "\"$flood\" != \"\" && $flood <= 100")"
vanished=$(value vanished vanished_max_s)
row "vanished peer noticed within 60 s" "$(value vanished vanished_min_s)-${vanished:-?} s" "" \
    "$(verdict "\"$vanished\" != \"\" && $vanished <= 60")"
resume=$(value resume resume_max_s)
row "a broken link back: one game again within 3 s" "${resume:-?} s" "" \
    "$(verdict "\"$resume\" != \"\" && $resume <= 3")"

for goal in "splash_ms_start ms process start -> splash" \
    "gap_ms_start ms splash closed -> main window" \
    "rss_kb_memory kB resident set (RSS)" \
    "pss_kb_memory kB proportional set (PSS)"; do
    read -r key unit label <<<"$goal"
    game=$(value startup "$key")
    bare=$(value startup "bare_$key")
    row "$label <= bare + 10 %" "$game $unit ($(percent "$game" "$bare"))" "$bare $unit" \
        "$(within "${game:-0}" "${bare:-0}")"
done
# A window asked for nothing loads no library for a service it has not used.
game=$(value startup rss_kb_memory)
bare=$(value startup bare_rss_kb_memory)
row "resident set (RSS) <= bare + 5 %" "$game kB ($(percent "$game" "$bare"))" "$bare kB" \
    "$(within "${game:-0}" "${bare:-0}" 5)"

host=$(value idle host_switches)
guest=$(value idle guest_switches)
host_calls=$(value idle host_calls)
guest_calls=$(value idle guest_calls)
calls=$((${host_calls:-0} + ${guest_calls:-0}))
row "idle: no wake-ups of our own (10 s)" \
    "host $host, guest $guest; $calls calls" \
    "bare window $(value idle bare_switches)" \
    "$(verdict "\"$host\" == \"0\" && \"$guest\" == \"0\" && $calls == 0")"
row "  CPU time over the 10 s" \
    "host $(value idle host_cpu_ms) ms, guest $(value idle guest_cpu_ms) ms" \
    "bare window $(value idle bare_cpu_ms) ms" ""
row "LAN: Create Server -> listed on the other copy" "$(value discovery listed_ms) ms" \
    "daemon's probing: ~750 ms" ""
row "LAN: Join Server -> box up (no daemon, no bus)" \
    "$(value discovery box_up_ms) ms ($(value discovery box_up_nodaemon_ms), $(value discovery box_up_nobus_ms))" \
    "plain box $(value discovery box_up_plain_ms) ms" ""
hung=$(value hostilelan hung_worst_ms)
row "LAN, daemon hung: window unresponsive < 100 ms" "$hung ms (worst press)" "25 s per daemon call" \
    "$(verdict "\"$hung\" != \"\" && $hung < 100")"
row "LAN: announced again after the daemon hung" "$(value hostilelan resumed_ms) ms" "" ""
row "LAN: Join box, 1,000 foreign services" \
    "up $(value hostilelan foreign_box_up_ms) ms, listed $(value hostilelan foreign_box_listed_ms) ms" \
    "" ""
lan_idle=$(value discovery idle_main_switches)
row "LAN idle: no wake-ups of our own (10 s)" "$lan_idle (1: the end of the wait)" "1" \
    "$(verdict "\"$lan_idle\" == \"1\"")"
natpmp=$(value router natpmp_ms)
upnp=$(value router upnp_ms)
row "router: Create Server -> joined, NAT-PMP" "$natpmp ms" "100 ms" \
    "$(verdict "\"$natpmp\" != \"\" && $natpmp >= 0 && $natpmp <= 100")"
row "router: Create Server -> joined, UPnP alone" "$upnp ms" "1500 ms" \
    "$(verdict "\"$upnp\" != \"\" && $upnp >= 0 && $upnp <= 1500")"
held="$(value router answered_stretch_ms) $(value router stalled_stretch_ms) $(value router silent_stretch_ms)"
longest=$(echo "$held" | tr ' ' '\n' | sort -n | tail -n 1)
row "router: GUI thread held < 50 ms" "answered/stalled/silent: $held ms" "50 ms" \
    "$(verdict "\"$longest\" != \"\" && $longest < 50")"
given=$(value router given_up_ms)
router_idle=$(value router idle_switches)
row "router: none answers -> given up < 2 s" "$given ms; idle $router_idle" "2000 ms; 1" \
    "$(verdict "\"$given\" != \"\" && $given >= 0 && $given <= 2000 && \"$router_idle\" == \"1\"")"
lying=$(value router lying_stretch_ms)
row "router: lying routers, GUI thread held < 50 ms" "$lying ms at the longest" "50 ms" \
    "$(verdict "\"$lying\" != \"\" && $lying < 50")"
lying_cpu=$(value router lying_idle_cpu_ms)
lying_idle=$(value router lying_idle_switches)
row "router: idle after a lying router (5 s)" "$lying_cpu ms of CPU; $lying_idle wake-ups (1: the end of the wait)" "0 (< 5 ms)" \
    "$(verdict "\"$lying_cpu\" != \"\" && $lying_cpu < 5")"
tor_ready=$(value tor tor_ready_ms)
row "Tor: asking -> invitation ready <= 5 s" "$tor_ready ms (cold: $(value tor tor_cold_ms) ms)" "5000 ms" \
    "$(verdict "\"$tor_ready\" != \"\" && $tor_ready >= 0 && $tor_ready <= 5000")"
tor_join=$(value tor tor_join_ms)
row "Tor: pasting it -> game started <= 5 s" "$tor_join ms" "5000 ms" \
    "$(verdict "\"$tor_join\" != \"\" && $tor_join >= 0 && $tor_join <= 5000")"
row "Tor: a move's round trip through the onion" "$(value tor tor_rtt_ms) ms" "" ""
tor_gap=$(value tor tor_gap_ms)
row "Tor: GUI thread held < 50 ms" "$tor_gap ms" "50 ms" \
    "$(verdict "\"$tor_gap\" != \"\" && $tor_gap < 50")"
echo
echo "Written to $build/bench-results.txt"
