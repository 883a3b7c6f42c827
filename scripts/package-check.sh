#!/usr/bin/env bash
# Checks a release of the game, the way a user on Debian 12 meets it:
#  1. the desktop entry and the AppStream metadata validate;
#  2. `make package` builds the Debian package, and the package holds the
#     program, its sounds, the desktop entry, the icons, the metadata, the
#     manual page, the copyright file and the changelog; lintian finds no
#     error or warning in it; the package, its metadata and the program
#     state one version;
#  3. as root only: the package installs with apt-get, the installed game
#     answers --version, starts and keeps running, and then the package goes
#     again, with whatever it pulled in, so the machine is left as it was
#     found.
# Exits non-zero on the first failure. BUILD names the build folder (build).
set -euo pipefail
cd "$(dirname "$0")/.."

BUILD=${BUILD:-build}
app_id=example.quorvane.Zentavo

step() { echo "== $*"; }
fail() { echo "package-check: $*" >&2; exit 1; }

# What an installation holds, below the root.
expected=(/usr/games/zentavo
          "/usr/share/applications/$app_id.desktop"
          "/usr/share/metainfo/$app_id.metainfo.xml"
          /usr/share/man/man6/zentavo.6.gz
          /usr/share/doc/zentavo/copyright
          /usr/share/doc/zentavo/changelog.gz)
for sound in Error Click Connection Disconnect IFeelGood holyshit; do
    expected+=("/usr/share/zentavo/sounds/$sound.wav")
done
for size in 16 22 24 32 48 64 128 256; do
    expected+=("/usr/share/icons/hicolor/${size}x${size}/apps/$app_id.png")
done
expected+=("/usr/share/icons/hicolor/scalable/apps/$app_id.svg")
# The program's private modules, opened when their service is first asked for.
multiarch=$(dpkg-architecture -qDEB_HOST_MULTIARCH)
for module in sound avahi router tor; do
    expected+=("/usr/lib/$multiarch/zentavo/zentavo-$module.so")
done

# Fails naming every expected file missing from a list of paths on stdin.
holds_expected() {
    local listed missing=()
    listed=$(cat)
    for file in "${expected[@]}"; do
        grep -qxF "$file" <<<"$listed" || missing+=("$file")
    done
    [ ${#missing[@]} -eq 0 ] || fail "$1 lacks: ${missing[*]}"
}

scripts/install-deps.sh package

step "desktop entry"
desktop-file-validate "packaging/$app_id.desktop"

step "AppStream metadata"
appstreamcli validate --no-net --pedantic "packaging/$app_id.metainfo.xml"

step "make package"
rm -f "$BUILD"/zentavo_*.deb
make --no-print-directory package BUILD="$BUILD"
debs=("$BUILD"/zentavo_*.deb)
if [ ${#debs[@]} -ne 1 ] || [ ! -f "${debs[0]}" ]; then
    fail "make package made no single $BUILD/zentavo_*.deb"
fi
deb=$(realpath "${debs[0]}")

step "inspecting $deb"
dpkg-deb -I "$deb"
[ "$(dpkg-deb -f "$deb" Package)" = zentavo ] || fail "the package is not called zentavo"
[ "$(dpkg-deb -f "$deb" Section)" = games ] || fail "the package is not in section games"
depends=$(dpkg-deb -f "$deb" Depends)
grep -q 'libqt6widgets6' <<<"$depends" || fail "the package's dependencies were not worked out from its libraries"
grep -q 'libavahi-client3' <<<"$depends" || fail "the package does not depend on the Avahi client library"
[ "$(dpkg-deb -f "$deb" Recommends)" = "avahi-daemon, pipewire-pulse | pulseaudio, tor" ] ||
    fail "the package does not recommend avahi-daemon, a sound server and tor"
dpkg-deb -c "$deb"
dpkg-deb -c "$deb" | awk '{ print $6 }' | sed 's|^\./|/|' | holds_expected "the package"

step "lintian"
lintian --fail-on error,warning "$deb"

# The metadata against the files it names (desktop entry, icon), as a
# software centre sees the installed tree.
tree=$(mktemp -d)
trap 'rm -rf "$tree"' EXIT
dpkg-deb -x "$deb" "$tree"
appstreamcli validate-tree --no-net "$tree"

step "one version"
# The package's, the newest release of the metadata, and the program's own.
version=$(dpkg-deb -f "$deb" Version)
release=$(sed -n 's/.*<release version="\([^"]*\)".*/\1/p' \
          "$tree/usr/share/metainfo/$app_id.metainfo.xml" | head -n 1)
program=$(env -u DISPLAY -u WAYLAND_DISPLAY "$tree/usr/games/zentavo" --version)
echo "package $version, metadata $release, program: $program"
[ "$release" = "$version" ] || fail "the metadata's newest release is $release, the package $version"
[ "$program" = "Zentavo $version" ] || fail "the program says '$program', the package is $version"

step "the manual page"
zcat "$tree/usr/share/man/man6/zentavo.6.gz" | groff -man -Tutf8 -ww -z 2>&1 | tee "$tree/man.log"
[ ! -s "$tree/man.log" ] || fail "the manual page formats with warnings"

if [ "$(id -u)" -ne 0 ]; then
    echo "== not root: the package was not installed"
    exit 0
fi

step "installing $deb"
installed_packages() { dpkg-query -W -f='${db:Status-Abbrev} ${Package}\n' | awk '$1 == "ii" { print $2 }' | sort; }
if installed_packages | grep -qxF zentavo; then
    fail "zentavo is installed already: remove it first, so that this check can leave the machine as it found it"
fi
before=$(installed_packages)
added=()
remove_added() {
    if [ ${#added[@]} -gt 0 ]; then
        step "removing ${added[*]}"
        DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=900 purge -y -qq "${added[@]}" >/dev/null
    fi
    rm -rf "$tree"
}
trap remove_added EXIT

DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=900 install -y -qq "$deb" >/dev/null
mapfile -t added < <(comm -13 <(echo "$before") <(installed_packages))
echo "installed: ${added[*]}"

[ -x /usr/games/zentavo ] || fail "/usr/games/zentavo is not there"
# A user's PATH has the games folder (root's has not).
user_path=/usr/local/bin:/usr/bin:/bin:/usr/local/games:/usr/games
[ "$(PATH=$user_path command -v zentavo)" = /usr/games/zentavo ] ||
    fail "zentavo on a user's PATH is not /usr/games/zentavo"
dpkg -L zentavo | holds_expected "dpkg -L zentavo"
[ "$(PATH=$user_path zentavo --version)" = "Zentavo $version" ] ||
    fail "the installed zentavo does not answer --version with $version"
# Each module opens with the libraries the package depends on (they are
# opened only later, when the game first needs them).
for module in sound avahi router tor; do
    file=/usr/lib/$multiarch/zentavo/zentavo-$module.so
    ! ldd "$file" | grep -F 'not found' || fail "$file lacks a library"
done

step "starting the installed game"
# From an empty folder, so its sounds can only come from the installation.
# Still running when the time is up (124) is what passes.
status=0
(cd "$tree" && mkdir run && cd run && QT_QPA_PLATFORM=offscreen timeout 5 /usr/games/zentavo) || status=$?
[ "$status" -eq 124 ] || fail "zentavo ended with status $status before the time was up"
echo "zentavo ran until stopped"

remove_added
added=()
trap - EXIT
installed_packages | grep -qxF zentavo && fail "zentavo is still installed"
[ "$(installed_packages)" = "$before" ] || fail "the installed packages differ from before"
echo "== package check passed"
