#!/bin/sh
# Installs the Debian packages a make target needs, and only those that are
# missing, so a machine that already has everything is never touched.
# Usage: tools/install-deps.sh GROUP...   (build, test, bench, fuzz, fresh, tidy)
# `make fresh-test` checks these lists on a bare Debian 12 root: a package
# that only happens to be on a developer's machine fails it.
set -eu

# CPack's Debian generator needs `file`, and dpkg-shlibdeps (dpkg-dev) for
# the package's library dependencies; the build folder looks for the latter
# when it is configured, so both come with the build.
pkgs_build="build-essential cmake ninja-build pkg-config qt6-base-dev qt6-qpa-plugins qt6-wayland libwayland-dev libwayland-bin wayland-protocols qt6-base-private-dev libx11-dev libxext-dev libxss-dev libjpeg62-turbo-dev libpng-dev libsdl2-mixer-dev timgm6mb-soundfont file dpkg-dev"
# The Wayland tests run headless sway (and weston) as nobody through
# setpriv (util-linux, in every Debian root), typing with wtype and
# photographing with grim; the sound test runs PipeWire on a bus of its
# own and records its null sink with parecord (pulseaudio-utils).
pkgs_test="libgtest-dev libgmock-dev xvfb openbox xdotool x11-utils x11-apps x11-xserver-utils dbus-daemon python3 libjpeg-turbo-progs man-db desktop-file-utils lintian dbus playerctl qt6-wayland sway wtype grim weston pipewire pipewire-pulse wireplumber pulseaudio-utils"
# pulseaudio and pulseaudio-utils (parec, pactl): the sound figures record a
# private daemon's null sink; libxtst6 sends the timed keys; x11-apps (xwd)
# keeps the screen a latency figure failed on.
pkgs_bench="libbenchmark-dev hyperfine time feh python3-matplotlib python3-numpy libjpeg-turbo-progs xvfb openbox x11-utils x11-xserver-utils xdotool x11-apps libxdamage1 libxtst6 pulseaudio pulseaudio-utils sway"
# llvm brings llvm-symbolizer, which names the lines in sanitizer reports.
pkgs_fuzz="clang libclang-rt-14-dev llvm"
pkgs_fresh="debootstrap debian-archive-keyring"
# `make tidy`: clang-tidy reads the build's compile commands (made with g++);
# it brings clang's own headers. `make test-tsan` needs nothing beyond g++.
pkgs_tidy="clang-tidy"

want=""
for group in "$@"; do
    case "$group" in
        build) want="$want $pkgs_build" ;;
        test) want="$want $pkgs_test" ;;
        bench) want="$want $pkgs_bench" ;;
        fuzz) want="$want $pkgs_fuzz" ;;
        fresh) want="$want $pkgs_fresh" ;;
        tidy) want="$want $pkgs_tidy" ;;
        *) echo "install-deps: unknown group '$group'" >&2; exit 2 ;;
    esac
done

missing=""
for p in $want; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "ok installed"; then
        missing="$missing $p"
    fi
done
[ -z "$missing" ] && exit 0

if [ "$(id -u)" -eq 0 ]; then
    sudo=""
elif command -v sudo >/dev/null 2>&1; then
    sudo="sudo"
else
    echo "install-deps: these packages are missing and I am not root and have no sudo:$missing" >&2
    exit 1
fi

echo "install-deps: installing$missing"
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -q
# shellcheck disable=SC2086
$sudo apt-get install -y -q --no-install-recommends $missing
