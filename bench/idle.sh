#!/usr/bin/env bash
# What an idle, connected game costs: two copies of the game, each under its
# own private Xvfb (and the bare window under a third), the host listening on port 8888 and the guest joined to
# 127.0.0.1 through the "Join Server" box, driven with xdotool as a player
# would. Then, for IDLE_SECONDS (10) with nobody playing, for each copy:
#   - CPU time, utime + stime from /proc/PID/stat (clock ticks of 10 ms),
#     and the run time of all its threads from /proc/PID/task/*/schedstat (ns);
#   - context switches of all its threads (every wake-up is one);
# and, over a second window of the same length, the calls strace counts of
# the kinds a sleeping thread wakes from. The bare reference window, idle
# on its own, gives Qt's own figures beside them.
#
#   bench/idle.sh [BUILD_DIR]           (default: build-perf beside bench/)
set -euo pipefail

# The host listens on port 8888, the port for which a hosting copy asks the
# router to let the internet in: everything runs in a network namespace of
# its own, with loopback alone, so that nothing is asked of this machine's
# router and no other program's port 8888 is in the way.
if [ -z "${ZENTAVO_IDLE_NETNS:-}" ]; then
    own_root=()
    [ "$(id -u)" -eq 0 ] || own_root=(--map-root-user)
    exec unshare --net "${own_root[@]}" env ZENTAVO_IDLE_NETNS=1 "$0" "$@"
fi
ip link set lo up

here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "${1:-$here/../build-perf}" && pwd)
seconds=${IDLE_SECONDS:-10}
# shellcheck source=bench/lib.sh
source "$here/lib.sh"

port=8888
title='^Zentavo v\.1\.0 - Quorvane$'
wake_calls=poll,ppoll,select,pselect6,epoll_wait,epoll_pwait,futex,nanosleep,clock_nanosleep

fail() {
    echo "idle.sh: $*" >&2
    exit 1
}

# waits_for SECONDS COMMAND...: runs COMMAND every 0.1 s until it succeeds.
# Only for driving the game; nothing measured is polled.
waits_for() {
    local tries=$(($1 * 10))
    shift
    until "$@" >/dev/null 2>&1; do
        ((--tries > 0)) || return 1
        sleep 0.1
    done
}

listening() { [ -n "$(ss -Hltn "sport = :$port")" ]; }
# None of the PIDs has a thread of Qt's global pool left.
pools_drained() {
    local pid
    for pid in "$@"; do
        if grep -qx 'Thread (pooled)' /proc/"$pid"/task/*/comm; then
            return 1
        fi
    done
}
joined() { [ -n "$(ss -Htn state established "( sport = :$port )")" ]; }

# The main window of the program on DISPLAY, once it is shown.
main_window() {
    DISPLAY=$1 timeout 20 xdotool search --sync --onlyvisible --name "$2" | head -n 1
}

# Clicks at (X, Y) of WINDOW on DISPLAY.
click() {
    DISPLAY=$1 xdotool mousemove --sync --window "$2" "$3" "$4" click 1
}

# Prints one line per thread of PID: "TID RUN_NS SWITCHES NAME", then the
# process's "cpu TICKS" (utime + stime, threads that ended included).
sample() {
    local pid=$1 task
    for task in /proc/"$pid"/task/*; do
        echo "${task##*/} $(cut -d' ' -f1 "$task/schedstat") $(awk '/ctxt_switches/ { n += $2 }
            END { print n }' "$task/status") $(tr ' ' '_' <"$task/comm")"
    done
    sed 's/.*) //' "/proc/$pid/stat" | awk '{ print "cpu", $12 + $13 }'
}

# measure NAME PID...: the idle figures of each PID over $seconds. Run time
# and switches are summed over the threads alive at both ends (a thread that
# starts or ends meanwhile is counted apart).
measure() {
    local name=$1 pid
    shift
    declare -A before
    for pid in "$@"; do before[$pid]=$(sample "$pid"); done
    sleep "$seconds"
    for pid in "$@"; do
        local figures
        figures=$(awk '
            NR == FNR { if ($1 == "cpu") cpu0 = $2; else { run[$1] = $2; sw[$1] = $3 }; next }
            $1 == "cpu" { cpu1 = $2; next }
            $1 in run {
                dr += $2 - run[$1]; ds += $3 - sw[$1]; both++
                if ($3 > sw[$1]) { woken = woken sep $4 " " $3 - sw[$1]; sep = ", " }
                delete run[$1]; next }
            { born++ }
            END { for (t in run) gone++
                  printf "%d %.3f %d %d %d %s\n", (cpu1 - cpu0) * 10, dr / 1e6, ds, both,
                         born + gone, woken }' \
            <(echo "${before[$pid]}") <(sample "$pid"))
        read -r cpu run switches threads changed woken <<<"$figures"
        printf '  %-28s %8d %10.3f %9d %8d %8d  %s\n' "$name ($pid)" "$cpu" "$run" "$switches" \
            "$threads" "$changed" "$woken"
        summary+=" ${name%% *}_cpu_ms=$cpu ${name%% *}_switches=$switches"
    done
}

# wakeups NAME PID: the calls strace counts over $seconds, per kind.
wakeups() {
    local name=$1 pid=$2 log="$BENCH_TMP/strace.$2"
    strace -f -c -e trace="$wake_calls" -o "$log" -p "$pid" 2>/dev/null &
    local tracer=$!
    sleep "$seconds"
    kill -INT "$tracer"
    wait "$tracer" || true
    local calls
    # strace -c: a table of "... calls [errors] syscall", ending in a total.
    calls=$(awk '$NF ~ /^[a-z_0-9]+$/ && $(NF - 1) ~ /^[0-9]+$/ && $NF != "total" {
        printf "%s%s %s", sep, $NF, $(NF - 1); sep = ", " }' "$log")
    printf '  %-28s %s\n' "$name ($pid)" "${calls:-none}"
    summary+=" ${name%% *}_calls=$(awk '$NF == "total" { n = $(NF - 1) } END { print n + 0 }' "$log")"
}

listening && fail "port $port is taken already"
host_display="" guest_display="" bare_display=""
start_xvfb host_display
start_xvfb guest_display
start_xvfb bare_display
export QT_QPA_PLATFORM=xcb
cd "$build"

# What the copies print (a missing audio device, say) goes to a log.
DISPLAY=$host_display ./zentavo 2>>"$BENCH_TMP/game.log" &
host=$!
BENCH_PIDS+=("$host")
DISPLAY=$guest_display ./zentavo 2>>"$BENCH_TMP/game.log" &
guest=$!
BENCH_PIDS+=("$guest")

DISPLAY=$bare_display ./bench/bare_window 2>>"$BENCH_TMP/game.log" &
bare=$!
BENCH_PIDS+=("$bare")

host_window=$(main_window "$host_display" "$title")
guest_window=$(main_window "$guest_display" "$title")
if [ -z "$host_window" ] || [ -z "$guest_window" ]; then
    fail "the main windows did not appear"
fi

# Button1 "Create Server" and Button2 "Join Server", at the middle of each.
click "$host_display" "$host_window" 365 18
waits_for 10 listening || fail "the host is not listening on port $port"
click "$guest_display" "$guest_window" 365 45
box=$(DISPLAY=$guest_display timeout 10 xdotool search --sync --onlyvisible --name '^Join Server$' |
    head -n 1)
[ -n "$box" ] || fail "the Join Server box did not appear"
main_window "$bare_display" '^Bare window$' >/dev/null || fail "the bare window did not appear"
DISPLAY=$guest_display xdotool windowfocus --sync "$box" type --delay 20 127.0.0.1
DISPLAY=$guest_display xdotool key Return
waits_for 10 joined || fail "the guest did not join"
sleep 2 # the connection's sound cue and the status text settle

for d in "$host_display" "$guest_display"; do
    if DISPLAY=$d xdotool search --onlyvisible --name '^Zentavo$' >/dev/null 2>&1; then
        fail "a message box is open on $d"
    fi
done

# Qt's global thread pool starts two threads in every program (the bare
# window too) and lets them go after 30 s without work, which wakes the main
# thread once. That is Qt's, not the game's: the figures are taken after it.
waits_for 60 pools_drained "$host" "$guest" "$bare" || fail "Qt's pool threads stayed"

summary="summary"
echo "Idle for ${seconds} s: a connected game on 127.0.0.1:$port, and the bare window alone"
printf '  %-28s %8s %10s %9s %8s %8s  %s\n' "" "cpu ms" "run ms" switches threads \
    "started/ended" "woken threads"
measure "host" "$host"
measure "guest" "$guest"
measure "bare window" "$bare"
echo
echo "Wake-up calls over another ${seconds} s (strace -f -c -e trace=$wake_calls)"
wakeups "host" "$host"
wakeups "guest" "$guest"
wakeups "bare window" "$bare"
joined || fail "the game's connection ended while it was measured"
echo "$summary"
