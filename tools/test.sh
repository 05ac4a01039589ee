#!/usr/bin/env bash
# Sets everything up, builds and runs every test.
set -u
cd "$(dirname "$0")/.."
. tools/setup.sh
require_packages "${BUILD_PACKAGES[@]}" "${RUN_PACKAGES[@]}" "${TEST_PACKAGES[@]}"
build_preset dev
ctest --preset dev -j"$(nproc)"
linux=$?
# The Windows build, cross-compiled and run under Wine.
build_preset windows
ctest --preset windows -j"$(nproc)"
windows=$?
# The web page: its Qt-free tests under Node, the page in headless Chromium.
require_packages "${WEB_PACKAGES[@]}" "${WEB_TEST_PACKAGES[@]}"
require_puppeteer
NODE_PATH=/usr/share/nodejs build_preset web
ctest --preset web -j"$(nproc)"
web=$?
[ $linux -eq 0 ] && [ $windows -eq 0 ] && [ $web -eq 0 ]
