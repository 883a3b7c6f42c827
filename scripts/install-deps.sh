#!/usr/bin/env bash
# Installs the Debian packages that a task needs, by group:
#
#   game     building and running the game (make run)
#   test     what the test suite uses besides the game's build (make test)
#   bench    the benchmarks and their measurements (make bench, bench/run-all.sh)
#   package  building the Debian package (make package, scripts/package-check.sh)
#   fuzz     the fuzz target (scripts/fuzz.sh)
#   clang    building the whole tree with clang as well as g++ (.ci/run)
#   format   the layout check of the C++ (scripts/check-format.sh)
#
# Usage: scripts/install-deps.sh GROUP...
# Quick and silent when everything is there already.
set -euo pipefail

if [ $# -eq 0 ]; then
    echo "usage: $0 GROUP... (game, test, bench, package, fuzz, clang, format)" >&2
    exit 2
fi

packages=()

# The sound tests, and bench/cue_memory.sh with SERVER=1, start a private
# PulseAudio server of their own. A desktop whose sound server is PipeWire
# keeps it (its PulseAudio service conflicts with pulseaudio); the tests that
# need the server skip there.
sound_server() {
    if ! dpkg-query -W -f='${Status}' pipewire-pulse 2>/dev/null | grep -q 'install ok installed'; then
        packages+=(pulseaudio)
    fi
}

for group in "$@"; do
    case $group in
    game)
        packages+=(
            # toolchain
            cmake g++ make pkg-config
            # Qt 6 and the OpenGL headers its CMake packages look for
            qt6-base-dev qt6-qpa-plugins libgl-dev
            # sound cues: the sound server's client library and the wave-file reader
            libpulse-dev libsndfile1-dev
            # finding games on the local network through the Avahi daemon
            libavahi-client-dev
            # asking the host's router to forward the game's port: NAT-PMP
            # and UPnP IGD
            libnatpmp-dev libminiupnpc-dev
            # metric-compatible substitutes for the fonts the window is laid out with
            fonts-liberation fonts-dejavu-core
        ) ;;
    test)
        packages+=(
            # the checks of the desktop entry, the AppStream metadata and the
            # manual page
            desktop-file-utils appstream groff-base
            # tests that drop packets in a private network namespace of their own
            nftables
            # the tests of finding games: a D-Bus system bus and an Avahi
            # daemon of their own, on links made with `ip`
            avahi-daemon dbus iproute2
            # the router tests: a router's daemon run in namespaces of their
            # own (never started on this machine, see below), and the client
            # library the tests themselves ask it with
            miniupnpd miniupnpd-nftables libminiupnpc-dev
            # the router tests' lying router (tests/net/hostilerouter.py)
            python3
            # the screen reader hearing a game: Orca on a virtual display with
            # a session bus, the AT-SPI bus, speech-dispatcher (its generic
            # module writes the speech to a file), keys sent by xdotool and a
            # position put on the clipboard by xclip
            orca python3-pyatspi python3-speechd speech-dispatcher at-spi2-core
            xvfb xauth xdotool xclip dbus-x11 util-linux
        )
        sound_server ;;
    bench)
        packages+=(
            # Google Benchmark, and the X headers of the window watcher
            libbenchmark-dev libx11-dev libxdamage-dev
            # start-up, memory and idle cost measured from outside, under X
            xvfb xauth x11-utils xdotool strace iproute2
            # a vanished peer, whose packets a private network namespace drops
            nftables
            # finding a game: a D-Bus system bus and an Avahi daemon of its own
            avahi-daemon dbus
            # the router asked: a router's daemon in namespaces of its own,
            # and a lying one of the tests' own (tests/net/hostilerouter.py)
            miniupnpd miniupnpd-nftables python3
            # the computer's opponent in the engine's matches: gtp-rhino, a GTP engine
            grhino
        )
        sound_server ;;
    package)
        packages+=(
            # CPack's Debian generator: dpkg-shlibdeps, and file to find the binaries
            dpkg-dev file
            # the package check: the validators, the manual page's formatter
            # and lintian
            desktop-file-utils appstream groff-base lintian
        ) ;;
    fuzz)
        packages+=(clang-14 libclang-rt-14-dev) ;;
    clang)
        # clang++: Debian's default clang (14)
        packages+=(clang) ;;
    format)
        packages+=(clang-format) ;;
    *)
        echo "$0: no group '$group' (game, test, bench, package, fuzz, clang, format)" >&2
        exit 2 ;;
    esac
done

missing=()
for p in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
        missing+=("$p")
    fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=""
if [ "$(id -u)" -ne 0 ]; then
    sudo="sudo"
fi
echo "Installing: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive

# miniupnpd is a router's daemon: the tests run it in namespaces of their own,
# and it must never start on this machine, which is no router. Debconf is told
# so, and while the packages go in, a policy of this script's own (unless the
# machine has one) tells their scripts that no service may start.
policy=""
if [[ " ${missing[*]} " == *" miniupnpd"* ]]; then
    echo "miniupnpd miniupnpd/start_daemon boolean false" | $sudo debconf-set-selections
    if [ ! -e /usr/sbin/policy-rc.d ]; then
        policy=/usr/sbin/policy-rc.d
        printf '#!/bin/sh\nexit 101\n' | $sudo tee "$policy" >/dev/null
        $sudo chmod 755 "$policy"
        trap '$sudo rm -f "$policy"' EXIT
    fi
fi

$sudo apt-get update -qq
$sudo apt-get -o DPkg::Lock::Timeout=900 install -y -qq --no-install-recommends "${missing[@]}" >/dev/null

if [[ " ${missing[*]} " == *" miniupnpd"* ]] && [ -d /run/systemd/system ]; then
    $sudo systemctl disable --now miniupnpd.service >/dev/null 2>&1 || true
fi
