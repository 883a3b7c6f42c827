#!/bin/bash
# A blind player's game, heard through the real screen reader: Orca under
# Xvfb (orca-session.sh), two copies of the game in a private network of
# their own, played by keys alone: hosting, the Join box, a whole game to its
# result, the title and status bar read on demand. Then a game against the
# computer: a refused move, a move and the computer's quick answer, a
# position pasted (xclip) that leaves the player with no move, and the pass.
# What Orca spoke is checked against what each step must say.
#
# Usage: spoken-game.sh ZENTAVO WORKDIR  (as root; exits 77 to skip)
set -u
zentavo=$1
work=$2

if [ -z "${ZENTAVO_PRIVATE_NET:-}" ]; then
    # A network of its own with only loopback: the copies reach each other
    # and nothing else.
    [ "$(id -u)" -eq 0 ] || { echo "SKIP: needs root for a private network" >&2; exit 77; }
    exec env ZENTAVO_PRIVATE_NET=1 unshare --net bash -c 'ip link set lo up && exec "$0" "$@"' \
        "$0" "$@"
fi

source "$(dirname "$0")/orca-session.sh"
rm -rf "$work"
mkdir -p "$work"
orca_session_start "$work" || exit $?

failures=0
copies=()
finish() {
    local pid
    for pid in "${copies[@]}"; do kill "$pid" 2>/dev/null; wait "$pid" 2>/dev/null; done
    [ -n "${xclip_pid:-}" ] && kill "$xclip_pid" 2>/dev/null
    orca_session_stop
}
trap finish EXIT

# Checks that Orca has said TEXT since the mark (or at all).
expect() {
    local what=$1 text=$2
    if orca_wait_for "$text" 15; then
        echo "ok: $what: \"$text\""
    else
        echo "FAIL: $what: Orca never said \"$text\"" >&2
        failures=$((failures + 1))
    fi
}

# Checks that Orca says TEXT once more than the COUNT times it had said it.
expect_again() {
    local what=$1 text=$2 count=$3 tries
    for tries in $(seq 60); do
        if [ "$(orca_spoken | grep -cF -- "$text")" -gt "$count" ]; then
            echo "ok: $what: \"$text\" once more"
            return
        fi
        sleep 0.25
    done
    echo "FAIL: $what: Orca did not say \"$text\" again" >&2
    failures=$((failures + 1))
}

window_of() {
    xdotool search --all --pid "$1" --onlyvisible --name "Zentavo v.1.0" 2>/dev/null | head -n1
}

frames_read() {
    orca_spoken | grep -c "Zentavo v.1.0 - Quorvane frame"
}

# Starts a copy and brings its window to the keyboard (a virtual display has
# no window manager to do it) until Orca has read the window.
start_copy() {
    local before tries window
    before=$(frames_read)
    (cd "$(dirname "$zentavo")" && exec "$zentavo" "$@") >>"$work/copies.log" 2>&1 &
    copies+=($!)
    for tries in $(seq 60); do
        window=$(window_of "$!")
        [ -n "$window" ] && xdotool windowfocus "$window" 2>/dev/null
        sleep 0.5
        if [ "$(frames_read)" -gt "$before" ]; then
            orca_wait_quiet
            return 0
        fi
    done
    echo "FAIL: the window of a copy never came to Orca" >&2
    exit 1
}

# Brings a copy's window to the keyboard, as a player's click would.
focus_copy() {
    local window
    orca_wait_quiet
    window=$(window_of "$1")
    [ -n "$window" ] || { echo "FAIL: a copy's window has gone" >&2; exit 1; }
    xdotool windowfocus --sync "$window"
}

# A move by keys: the column's letter, the row's digit, Enter.
play() {
    local cell=$1
    orca_key "${cell:0:1}" "${cell:1:1}" Return
}

start_copy
host=${copies[0]}
expect "the host's window" "Create Server push button."
orca_key Return
expect "hosting" "notification Waiting for a player."

start_copy
guest=${copies[1]}
orca_key Tab Return
expect "the Join box" "Zentavo: Join Server dialog"
expect "the Join field tells of the list" "Press Down to list the games found on the local network."
orca_key Down
# The first Down opens the list on its first entry, the next one goes on.
expect "the Join list, an entry with its place" "Computer, level 1: you move first, 1 of"
orca_key Down
expect "the next entry" "Computer, level 1: you move second, 2 of"
orca_key Escape
orca_key 1 2 7 period 0 period 0 period 1 Return
expect "the guest's game" "notification Connected to 127.0.0.1. Game started. Enemy's turn."

# The shortest whole game there is: the host takes every piece in nine moves.
moves=(D6 C4 D3 C6 B5 E6 D7 C5 F5)
player=("$host" "$guest")
for i in "${!moves[@]}"; do
    mover=${player[$((i % 2))]}
    focus_copy "$mover"
    play "${moves[$i]}"
done
expect "the cursor" "D6, empty."
expect "the host's own move" "notification You played D6. You 4, enemy 1."
expect "the opponent's move" "notification Enemy played D6. You 1, enemy 4. Your turn."
expect "the host's result" "notification You played F5. You win, 13 to 0."
expect "the guest's result" "notification Enemy played F5. You lost, 0 to 13."

focus_copy "$host"
orca_key s
expect "the score on demand" "notification Game over. You win, 13 to 0. Connected to"
orca_key Insert+KP_Enter
expect "the title bar" "Zentavo v.1.0 - Quorvane"
xdotool keydown Insert key --delay 150 KP_Enter KP_Enter keyup Insert
expect "the status bar" "statusbar"

# Alone against the computer, at level 1, moving first.
for pid in "${copies[@]}"; do kill "$pid" 2>/dev/null; wait "$pid" 2>/dev/null; done
copies=()
# Its game starts at once, the focus on the board: no frame is read first.
(cd "$(dirname "$zentavo")" && exec "$zentavo" --play-computer --level 1) \
    >>"$work/copies.log" 2>&1 &
copies+=($!)
for tries in $(seq 60); do
    window=$(window_of "$!")
    [ -n "$window" ] && xdotool windowfocus "$window" 2>/dev/null && break
    sleep 0.5
done
expect "the computer named" "Connected to the computer, level 1. Game started. Your turn."
focus_copy "${copies[0]}"
play D4
expect "a refused move" "notification No move there."
# The computer answers within a second; both moves are heard.
answers=$(orca_spoken | grep -cF "notification Enemy played")
play F4
expect "the own move, answered at once" "notification You played F4. You 4, enemy 1."
expect_again "the computer's answer" "notification Enemy played" "$answers"
# The computer to move, with two moves; after either the player has none.
position="OX------------------------------------------------------------XO O"
if command -v xclip >/dev/null; then
    printf '%s' "$position" | xclip -selection clipboard &
    xclip_pid=$!
    sleep 0.5
    orca_key ctrl+v
    expect "a turn with no move" "Your turn. You have no move: P passes."
    orca_key p
    expect "the own pass" "notification You passed. Enemy's turn."
else
    echo "FAIL: xclip is missing (scripts/install-deps.sh test)" >&2
    failures=$((failures + 1))
fi

# What Orca spoke reached the speech synthesizer's side too.
if grep -qF "Create Server push button." "$SPEECH_LOG"; then
    echo "ok: speech-dispatcher spoke"
else
    echo "FAIL: nothing reached speech-dispatcher" >&2
    failures=$((failures + 1))
fi

echo "--- what Orca said"
orca_spoken
[ "$failures" -eq 0 ]
