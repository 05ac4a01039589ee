#!/usr/bin/env bash
# Sets everything up and starts Korvanote.
set -u
cd "$(dirname "$0")/.."
. tools/setup.sh
require_packages "${BUILD_PACKAGES[@]}" "${RUN_PACKAGES[@]}"
build_preset dev --target korvanote
exec build/dev/bin/Korvanote "$@"
