#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# One entry point for building, running and testing Tarvik Text Editor on Debian 12.
#   ./make.sh run     install what is missing, build the editor alone, start it
#   ./make.sh test    install what is missing, build, run every test
#   ./make.sh bench   install what is missing, build in release mode, run the benchmarks
#   ./make.sh fuzz [SECONDS]  install clang, fuzz each target for SECONDS (60) outside the suite
#   ./make.sh tidy    install clang-tidy, configure, run its checks over src/, fail on any finding
#   ./make.sh build   install what is missing and build
# Set TARVIK_PRESET=asan (or tsan) to build and test with the sanitizers alone, TARVIK_TSAN=0 to
# leave the race detector's part out of test, TARVIK_JOBS to run fewer jobs at once.
set -euo pipefail
cd "$(dirname "$0")"

# What building needs, and what the program needs at run time (Qt's Wayland platform included,
# so that it runs on a Wayland desktop).
BUILD_PACKAGES=(
    cmake ninja-build g++ pkg-config
    qt6-base-dev qt6-base-dev-tools qt6-svg-dev libqt6svg6 libgl-dev libxcb1-dev libxcb-shape0-dev
    libxxhash-dev libicu-dev libattr1-dev libacl1-dev zlib1g-dev qt6-wayland
    fonts-liberation
)
# What the tests need beyond that: a private X server and window manager, compositing managers, a
# Wayland compositor with XWayland and the Wayland clipboard tools, GNOME's, KDE Plasma's and
# sway's compositors with a session bus for them and KDE's window frames, X tools, a tracer, ACL and
# extended-attribute tools, the id mappers of a user namespace for a user other than root, a
# private message bus for what screen readers get over the accessibility bus, a font with Hebrew
# and Arabic and a colour emoji font that the text view's tests load by name, a print server and
# PDF tools, packaging, desktop-entry and Debian policy checks, and the benchmark library.
TEST_PACKAGES=(
    xvfb xauth openbox x11-utils xdotool xclip wmctrl imagemagick strace acl attr uidmap
    picom xcompmgr weston xwayland wl-clipboard fonts-dejavu-core fonts-noto-color-emoji
    mutter kwin-wayland kwin-x11 kwin-style-breeze sway dbus-daemon
    cups cups-client cups-bsd cups-filters poppler-utils
    desktop-file-utils appstream dpkg-dev file lintian
    libbenchmark-dev
)
# What fuzzing for time needs: clang with libFuzzer and the sanitizers. (The suite replays the
# fuzz targets' kept corpora built with g++.)
FUZZ_PACKAGES=(clang libclang-rt-14-dev)
# The linter that ./make.sh tidy and the test clang_tidy_clean run.
TIDY_PACKAGES=(clang-tidy)

install_missing() {
    local missing=() package
    for package in "$@"; do
        dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" ||
            missing+=("$package")
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    local sudo=()
    [ "$(id -u)" -ne 0 ] && sudo=(sudo)
    echo "Installing: ${missing[*]}"
    # Another install (an unattended upgrade, a second build) may hold the package lock: wait for it.
    local wait=(-o DPkg::Lock::Timeout=600)
    "${sudo[@]}" apt-get "${wait[@]}" update -qq
    DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get "${wait[@]}" install -y -qq --no-install-recommends \
        "${missing[@]}" >/dev/null
}

preset=${TARVIK_PRESET:-default}
jobs=${TARVIK_JOBS:-$(nproc)}

# build [TARGET...]: every target, or only those named (and what they need).
build() {
    local extra=() targets=()
    # CI treats every warning as an error.
    [ "${CI:-}" = "true" ] && extra+=(-DTARVIK_WERROR=ON)
    [ $# -gt 0 ] && targets=(--target "$@")
    cmake --preset "$preset" "${extra[@]}" >/dev/null
    cmake --build --preset "$preset" -j "$jobs" "${targets[@]}"
}

case "${1:-}" in
run)
    install_missing "${BUILD_PACKAGES[@]}"
    # The program alone: the tests and benchmarks are built by the commands that run them.
    build tarvik-text-editor
    exec "build/$preset/tarvik-text-editor"
    ;;
test)
    install_missing "${BUILD_PACKAGES[@]}" "${TEST_PACKAGES[@]}" "${TIDY_PACKAGES[@]}"
    build
    ctest --test-dir "build/$preset" --output-on-failure -j "$jobs" --timeout 600
    # The whole suite is followed by the race detector's build of the concurrent code's tests,
    # unless a preset was asked for by name or TARVIK_TSAN=0.
    if [ -z "${TARVIK_PRESET:-}" ] && [ "${TARVIK_TSAN:-1}" != 0 ]; then
        preset=tsan
        build
        ctest --test-dir "build/$preset" --output-on-failure -j "$jobs" --timeout 600
    fi
    ;;
bench)
    install_missing "${BUILD_PACKAGES[@]}" "${TEST_PACKAGES[@]}"
    exec bench/run.sh
    ;;
fuzz)
    install_missing "${BUILD_PACKAGES[@]}" "${FUZZ_PACKAGES[@]}"
    TARVIK_JOBS=$jobs exec fuzz/run-fuzz.sh build/fuzz "${2:-60}"
    ;;
tidy)
    install_missing "${BUILD_PACKAGES[@]}" "${TIDY_PACKAGES[@]}"
    # Configuring writes the compilation database; nothing need be built.
    cmake --preset "$preset" >/dev/null
    exec tests/tools/clang-tidy-clean.sh . "build/$preset" "$jobs"
    ;;
build)
    install_missing "${BUILD_PACKAGES[@]}"
    build
    ;;
*)
    echo "usage: $0 run | test | bench | fuzz [SECONDS] | tidy | build" >&2
    exit 2
    ;;
esac
