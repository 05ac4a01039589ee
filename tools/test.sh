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
[ $linux -eq 0 ] && [ $windows -eq 0 ]
