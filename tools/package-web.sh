#!/usr/bin/env bash
# Builds the web page and puts it in dist/, a folder to copy as it is to any
# static host (or to open from disk: dist/index.html).
set -u
cd "$(dirname "$0")/.."
. tools/setup.sh
require_packages "${WEB_PACKAGES[@]}"
# Debian's emscripten finds its Node modules there; the image's Node may not.
export NODE_PATH=/usr/share/nodejs
build_preset web --target korvanote_page
rm -rf dist
cp -r build/web/page dist
echo "dist/ : $(ls dist | wc -l) fichiers, $(du -sh dist | cut -f1)"
