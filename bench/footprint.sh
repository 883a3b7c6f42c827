#!/usr/bin/env bash
# What a sound stack adds to the installation of the game on a minimal
# Debian 12 system: the packages apt would install for it beyond what the
# game needs without sound, and their installed size.
#
#   bench/footprint.sh [ROOT]           FOOTPRINT_LIST=1 also lists the packages
#
# ROOT is a minimal Debian 12 tree (debootstrap --variant=minbase bookworm),
# made in a temporary folder and removed afterwards when none is given. Runs
# as root, with the Debian archive reachable. Nothing is installed into the
# tree: apt only simulates (apt-get --simulate), once with the Recommends
# that `apt install` brings by default and once without them.
#
# The game without sound: Qt Widgets and Network with the platform plugins,
# and the fonts its package depends on. Each stack is then what it takes to
# play a wave file through it:
#   - Qt Multimedia: libqt6multimedia6 (its GStreamer and FFmpeg back-ends
#     come with it);
#   - libpulse with libsndfile: libpulse0 (libsndfile1 is one of its
#     dependencies);
#   - libcanberra through ALSA: libcanberra0;
#   - libcanberra through the sound server: libcanberra-pulse, the back-end
#     desktops use. It depends on a sound server itself, which a desktop has
#     already: it is counted on top of PipeWire's PulseAudio service
#     (pipewire-pulse, Debian 12's default), which is not counted. The rows
#     marked [*] are counted that way, the others on the bare base.
set -euo pipefail

suite=bookworm
mirror=http://deb.debian.org/debian
base=(libqt6widgets6 libqt6network6 qt6-qpa-plugins fonts-liberation)
# LABEL|PACKAGES|PACKAGES TAKEN AS PRESENT
stacks=(
    "Qt Multimedia (libqt6multimedia6)|libqt6multimedia6|"
    "libpulse + libsndfile (libpulse0)|libpulse0|"
    "libcanberra, ALSA back-end (libcanberra0)|libcanberra0|"
    "libcanberra, PulseAudio back-end (libcanberra-pulse) [*]|libcanberra-pulse|pipewire-pulse"
    "libpulse + libsndfile (libpulse0) [*]|libpulse0|pipewire-pulse"
    "Qt Multimedia (libqt6multimedia6) [*]|libqt6multimedia6|pipewire-pulse"
)

root=${1:-}
if [ -z "$root" ]; then
    command -v debootstrap >/dev/null || apt-get -o DPkg::Lock::Timeout=900 install -y -qq \
        --no-install-recommends debootstrap >/dev/null
    root=$(mktemp -d)
    trap 'rm -rf --one-file-system "$root"' EXIT
    echo "Making a minimal $suite system in $root (debootstrap --variant=minbase)..." >&2
    debootstrap --variant=minbase "$suite" "$root" "$mirror" >/dev/null
fi
if [ "$(cd "$root" && pwd -P)" = / ]; then
    echo "footprint.sh: ROOT is the running system; give a tree made by debootstrap" >&2
    exit 1
fi
# The archive as a Debian 12 system has it: the release, its updates and
# its security updates.
cat >"$root/etc/apt/sources.list" <<EOF
deb $mirror $suite main
deb $mirror $suite-updates main
deb http://deb.debian.org/debian-security $suite-security main
EOF
chroot "$root" apt-get update -qq

# installs [APT OPTION...] -- PACKAGE...: the packages apt would install.
installs() {
    local options=()
    while [ "$1" != -- ]; do
        options+=("$1")
        shift
    done
    shift
    chroot "$root" apt-get --simulate "${options[@]}" install "$@" | awk '$1 == "Inst" { print $2 }' | sort
}

# size PACKAGE...: their installed size, in kB, as the archive states it.
size() {
    [ $# -eq 0 ] && { echo 0; return; }
    chroot "$root" apt-cache show --no-all-versions "$@" |
        awk '/^Installed-Size:/ { kb += $2 } END { print kb + 0 }'
}

echo "Beyond the game without sound (${base[*]}) on a minimal Debian 12"
printf '  %-62s %22s %22s\n' "" "without Recommends" "with Recommends"
for mode in without with; do
    options=(-o "APT::Install-Recommends=$([ $mode = with ] && echo true || echo false)")
    installs "${options[@]}" -- "${base[@]}" >"$root/tmp/base.$mode"
done
printf '  %-62s %12s pkgs %5d MB %12s pkgs %5d MB\n' "the game without sound" \
    "$(wc -l <"$root/tmp/base.without")" "$(($(size $(cat "$root/tmp/base.without")) / 1024))" \
    "$(wc -l <"$root/tmp/base.with")" "$(($(size $(cat "$root/tmp/base.with")) / 1024))"
summary="summary"
for entry in "${stacks[@]}"; do
    IFS='|' read -r label list present_list <<<"$entry"
    read -r -a packages <<<"$list"
    read -r -a present <<<"$present_list"
    line=$(printf '  %-62s' "+ $label")
    for mode in without with; do
        options=(-o "APT::Install-Recommends=$([ $mode = with ] && echo true || echo false)")
        mapfile -t extra < <(installs "${options[@]}" -- "${base[@]}" "${present[@]}" "${packages[@]}" |
            comm -23 - <(installs "${options[@]}" -- "${base[@]}" "${present[@]}"))
        kb=$(size "${extra[@]}")
        line+=$(printf ' %12d pkgs %5.1f MB' "${#extra[@]}" "$(awk -v kb="$kb" 'BEGIN { print kb / 1024 }')")
        key=${packages[0]}${present_list:+_on_${present_list// /_}}
        summary+=" ${key}_${mode}_packages=${#extra[@]} ${key}_${mode}_kb=$kb"
        printf '%s\n' "${extra[@]}" >"$root/tmp/$key.$mode"
    done
    echo "$line"
done
if [ -n "${FOOTPRINT_LIST:-}" ]; then
    for entry in "${stacks[@]}"; do
        IFS='|' read -r label list present_list <<<"$entry"
        read -r -a packages <<<"$list"
        key=${packages[0]}${present_list:+_on_${present_list// /_}}
        echo
        echo "$label, without Recommends:"
        fmt -w 100 <"$root/tmp/$key.without" | sed 's/^/  /'
    done
fi
echo "$summary"
