#!/usr/bin/env bash
# The window benchmark on a real X display: Xvfb with openbox, Qt's xcb
# platform, each result timed until it is painted. The targets are the same
# as offscreen: 1 MB encrypted and shown in 150 ms or less, 10 MB in 1.5 s,
# pasting 10 MB in 1.5 s, a keystroke in the result in 20 ms.
#
#   bench/window/real-display.sh [BUILD_DIR] [benchmark arguments...]
set -u
cd "$(dirname "$0")/../.."
. tools/setup.sh
require_packages "${BUILD_PACKAGES[@]}" qt6-qpa-plugins xvfb openbox xclip
build=${1:-build/dev}
shift || true
cmake --build "$build" -j"$(nproc)" --target window_bench >/dev/null || exit 1

display=:$((90 + RANDOM % 100))
Xvfb "$display" -screen 0 1600x1200x24 -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
trap 'kill $wm $xvfb 2>/dev/null' EXIT
sleep 1
DISPLAY=$display openbox >/dev/null 2>&1 &
wm=$!
sleep 1
DISPLAY=$display QT_QPA_PLATFORM=xcb "$build/bin/window_bench" \
    --benchmark_repetitions=3 --benchmark_report_aggregates_only=true "$@"
