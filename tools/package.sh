#!/usr/bin/env bash
# Builds the Debian package, korvanote_<version>_<arch>.deb, from a clean copy
# of this tree, and puts it in build/package/ (or the folder given).
#   tools/package.sh [OUTPUT_FOLDER]
# Run as root it installs what building needs; as another user it says what
# is missing. The package itself comes from `dpkg-buildpackage -us -uc -b`
# run on that copy.
set -u
cd "$(dirname "$0")/.."
. tools/setup.sh
require_packages "${BUILD_PACKAGES[@]}" "${PACKAGE_PACKAGES[@]}"

output=$(realpath -m "${1:-build/package}")
version=$(dpkg-parsechangelog -S Version) || exit 1
upstream=${version%-*}
work=$(mktemp -d "${TMPDIR:-/tmp}/korvanote-package.XXXXXX") || exit 1
trap 'rm -rf "$work"' EXIT

# The sources as they are here, without build folders or a repository.
copy=$work/korvanote-$upstream
mkdir -p "$copy"
tar -c --exclude=./build --exclude=./.git --exclude='./obj-*' --exclude=./debian/korvanote \
    --exclude=./debian/.debhelper --exclude='__pycache__' . | tar -x -C "$copy" || exit 1

(cd "$copy" && DEB_BUILD_OPTIONS="parallel=${KORVANOTE_JOBS:-2} ${DEB_BUILD_OPTIONS:-}" \
    dpkg-buildpackage -us -uc -b) > "$work/build.log" 2>&1 || {
    tail -40 "$work/build.log" >&2
    echo "dpkg-buildpackage failed" >&2
    exit 1
}
mkdir -p "$output"
for file in "$work"/*.deb "$work"/*.buildinfo "$work"/*.changes; do
    [ -e "$file" ] && cp "$file" "$output/"
done
echo "$output/korvanote_${version}_$(dpkg --print-architecture).deb"
