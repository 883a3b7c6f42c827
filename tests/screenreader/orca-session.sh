# A screen reader session of its own, for a test to source: Xvfb, a D-Bus
# session bus, the AT-SPI bus, Orca (its debug log written line by line) and
# speech-dispatcher speaking into a text file. Everything lives under one
# folder, with a HOME of its own, and is ended by orca_session_stop.
#
#   orca_session_start DIR   sets DISPLAY, DBUS_SESSION_BUS_ADDRESS, ORCA_LOG,
#                            SPEECH_LOG; returns 77 (skip) when a part cannot start
#   orca_spoken              what Orca has spoken so far, one utterance a line
#   orca_wait_quiet [S]      waits until Orca has said nothing new for S seconds
#   orca_wait_for TEXT [T]   waits up to T seconds until Orca has said TEXT
#   orca_key KEY...          xdotool keys, once Orca is quiet
#   orca_session_stop

orca_session_pids=()

orca_skip() {
    echo "SKIP: $*" >&2
    orca_session_stop
    return 77
}

orca_session_start() {
    local dir=$1
    for tool in Xvfb dbus-daemon xdotool /usr/libexec/at-spi-bus-launcher /usr/bin/orca \
                /usr/lib/speech-dispatcher-modules/sd_generic; do
        command -v "$tool" >/dev/null || [ -x "$tool" ] || { orca_skip "$tool is not installed"; return; }
    done
    export HOME=$dir/home XDG_RUNTIME_DIR=$dir/run XDG_CONFIG_HOME=$dir/home/.config
    export XDG_DATA_HOME=$dir/home/.local/share XDG_CACHE_HOME=$dir/home/.cache
    mkdir -p "$HOME" "$XDG_CONFIG_HOME/speech-dispatcher/modules" "$XDG_DATA_HOME" "$XDG_CACHE_HOME"
    mkdir -p -m 700 "$XDG_RUNTIME_DIR"
    ORCA_LOG=$dir/orca.log
    SPEECH_LOG=$dir/speech.log
    : >"$SPEECH_LOG"

    # speech-dispatcher: one output module, which appends each text to the
    # log; it opens a sound device all the same, libao's null device.
    printf 'default_driver=null\n' >"$HOME/.libao"
    cat >"$XDG_CONFIG_HOME/speech-dispatcher/speechd.conf" <<CONF
AudioOutputMethod "libao"
AddModule "textlog" "sd_generic" "textlog.conf"
DefaultModule textlog
LanguageDefaultModule "en" "textlog"
Timeout 30
CONF
    cat >"$XDG_CONFIG_HOME/speech-dispatcher/modules/textlog.conf" <<CONF
GenericExecuteSynth "printf '%s\\\\n' \\"\$DATA\\" >> $SPEECH_LOG"
AddVoice "en" "MALE1" "textlog"
CONF

    local display
    for display in $(seq 160 199); do
        [ -e /tmp/.X11-unix/X$display ] || [ -e /tmp/.X$display-lock ] || break
    done
    Xvfb :$display -screen 0 1024x768x24 -nolisten tcp >"$dir/xvfb.log" 2>&1 &
    orca_session_pids+=($!)
    export DISPLAY=:$display
    local tries
    for tries in $(seq 100); do
        xdotool getdisplaygeometry >/dev/null 2>&1 && break
        sleep 0.1
    done
    xdotool getdisplaygeometry >/dev/null 2>&1 || { orca_skip "Xvfb did not start"; return; }

    local address
    dbus-daemon --session --nofork --print-address=3 --address=unix:path=$dir/run/bus 3>"$dir/bus" &
    orca_session_pids+=($!)
    for tries in $(seq 100); do
        [ -s "$dir/bus" ] && break
        sleep 0.1
    done
    address=$(head -n1 "$dir/bus")
    [ -n "$address" ] || { orca_skip "no D-Bus session bus"; return; }
    export DBUS_SESSION_BUS_ADDRESS=$address

    /usr/libexec/at-spi-bus-launcher --launch-immediately >"$dir/atspi.log" 2>&1 &
    orca_session_pids+=($!)
    for tries in $(seq 100); do
        dbus-send --session --print-reply --dest=org.a11y.Bus /org/a11y/bus org.a11y.Bus.GetAddress \
            >/dev/null 2>&1 && break
        sleep 0.1
    done
    # Programs show on this display (whatever platform the test suite runs
    # others on), and Qt talks to the AT-SPI bus whether or not it sees a
    # screen reader yet.
    export QT_QPA_PLATFORM=xcb QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1

    # Orca runs under Debian's own Python, where its modules are.
    /usr/bin/python3 "$(dirname "${BASH_SOURCE[0]}")/orca-linebuffered.py" "$ORCA_LOG" \
        >"$dir/orca.out" 2>&1 &
    orca_session_pids+=($!)
    for tries in $(seq 300); do
        grep -q "SPEECH OUTPUT" "$ORCA_LOG" 2>/dev/null && break
        sleep 0.1
    done
    grep -q "SPEECH OUTPUT" "$ORCA_LOG" 2>/dev/null || { orca_skip "Orca did not start speaking"; return; }
    orca_wait_quiet 2
}

orca_spoken() {
    sed -n "s/^.* - SPEECH OUTPUT: '\\(.*\\)'{.*$/\\1/p" "$ORCA_LOG"
}

orca_wait_quiet() {
    local quiet=${1:-1} last now idle=0
    last=$(wc -l <"$ORCA_LOG")
    while awk "BEGIN { exit !($idle < $quiet) }"; do
        sleep 0.25
        now=$(wc -l <"$ORCA_LOG")
        if [ "$now" != "$last" ]; then
            last=$now
            idle=0
        else
            idle=$(awk "BEGIN { print $idle + 0.25 }")
        fi
    done
}

orca_wait_for() {
    local text=$1 limit=${2:-20} tries
    for tries in $(seq $((limit * 4))); do
        orca_spoken | grep -qF -- "$text" && return 0
        sleep 0.25
    done
    return 1
}

orca_key() {
    orca_wait_quiet
    xdotool key --delay 120 "$@"
}

orca_session_stop() {
    local pid
    # speech-dispatcher was spawned by Orca and went its own way; its pid file
    # is in this session's runtime folder.
    for pid in $(cat "${XDG_RUNTIME_DIR:-/nonexistent}"/speech-dispatcher/pid/*.pid 2>/dev/null); do
        kill "$pid" 2>/dev/null
    done
    for pid in "${orca_session_pids[@]}"; do
        kill "$pid" 2>/dev/null
    done
    for pid in "${orca_session_pids[@]}"; do
        wait "$pid" 2>/dev/null
    done
    orca_session_pids=()
}
