#!/usr/bin/env bash
# Builds Korvanote for Windows and makes, in build/windows/dist:
#   Korvanote-2.5.0-win64.zip        Korvanote.exe, korvanote-cli.exe, the help file, LISEZMOI.txt,
#                                    LICENSE.txt
#   Korvanote-2.5.0-win64-setup.exe  the per-user installer
set -u
cd "$(dirname "$0")/.."
. tools/setup.sh
require_packages "${WINDOWS_PACKAGES[@]}"
build_preset windows --target korvanote korvanote-cli

version=2.5.0
name=Korvanote-$version-win64
dist=build/windows/dist
stage=$dist/$name
rm -rf "$stage" "$dist/$name.zip" "$dist/$name-setup.exe"
mkdir -p "$stage" || exit 1
x86_64-w64-mingw32-strip -o "$stage/Korvanote.exe" build/windows/bin/Korvanote.exe || exit 1
x86_64-w64-mingw32-strip -o "$stage/korvanote-cli.exe" build/windows/bin/korvanote-cli.exe || exit 1
cp "build/windows/bin/Aide Korvanote v250.chm" packaging/windows/LISEZMOI.txt "$stage/" || exit 1
# The licence as Windows' editors and the installer's licence page read it:
# UTF-8 with a byte-order mark, CR LF line breaks.
{ printf '\357\273\277' && sed 's/$/\r/' LICENSE; } > "$stage/LICENSE.txt" || exit 1
(cd "$dist" && zip -q -X -r "$name.zip" "$name") || exit 1
makensis -V2 -DVERSION=$version -DSTAGE="$(realpath "$stage")" \
    -DOUTFILE="$(realpath "$dist")/$name-setup.exe" packaging/windows/Korvanote.nsi || exit 1
ls -l "$dist/$name.zip" "$dist/$name-setup.exe"
