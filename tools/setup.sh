# Sourced by the run and test commands: installs the Debian packages the
# project needs, or says which are missing.
#   require_packages PACKAGE...

require_packages() {
    local missing=() pkg
    for pkg in "$@"; do
        if [ "$(dpkg-query -W -f='${db:Status-Status}' "$pkg" 2>/dev/null)" != installed ]; then
            missing+=("$pkg")
        fi
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    if [ "$(id -u)" -ne 0 ]; then
        echo "Missing packages. Install them with:" >&2
        echo "  sudo apt-get install ${missing[*]}" >&2
        exit 1
    fi
    echo "Installing ${missing[*]}" >&2
    export DEBIAN_FRONTEND=noninteractive
    apt-get update -qq >&2 || { echo "apt-get update failed" >&2; exit 1; }
    apt-get install -y -qq --no-install-recommends "${missing[@]}" >&2 \
        || { echo "apt-get install ${missing[*]} failed" >&2; exit 1; }
}

# What building the program needs. (The help file comes compiled; rebuilding
# it from its pages, target help_chm, needs fp-utils-3.2.2 besides.)
BUILD_PACKAGES=(cmake make g++ pkg-config qt6-base-dev qt6-base-dev-tools libgl-dev
                libbenchmark-dev doctest-dev scdoc)
# What building the Debian package and checking it needs besides
# (dpkg-buildpackage wants build-essential itself, not only a compiler).
PACKAGE_PACKAGES=(build-essential dpkg-dev debhelper fakeroot lintian desktop-file-utils appstream)
# What showing the window and its help needs on an X display (xdg-open asks
# `file` what the help file is, to find its viewer).
RUN_PACKAGES=(qt6-qpa-plugins qt6-translations-l10n fonts-dejavu-core xdg-utils file xchm)
# What the tests need besides: a sanitizer-capable clang for the fuzz targets,
# an X server with a window manager and the tools that drive it, a CHM lister
# for the help file, a session bus with the accessibility bus and its Python
# client, bash's completion, what building and checking the Debian package
# needs, the Windows build's compiler, Wine to run it (wine64 alone: the
# Windows build is 64-bit only), zip and NSIS for its packages, and FUSE's
# Python binding for a disk that fails under korvanote-cli.
TEST_PACKAGES=(clang clang-format libclang-rt-14-dev xvfb openbox xdotool xclip x11-utils x11-xserver-utils
               libchm-bin python3 dbus libglib2.0-bin at-spi2-core python3-pyatspi python3-fusepy
               bash-completion man-db "${PACKAGE_PACKAGES[@]}"
               g++-mingw-w64-x86-64-posix wine wine64 zip nsis imagemagick)

# What the web page needs: Debian's emscripten (with its Node), and Chromium
# for its test and benchmark.
WEB_PACKAGES=(cmake make emscripten doctest-dev)
WEB_TEST_PACKAGES=(chromium nodejs python3)

# puppeteer-core, which drives Chromium, from npm into build/node (Debian's
# npm where Node came without one).
require_puppeteer() {
    [ -d build/node/node_modules/puppeteer-core ] && return 0
    command -v npm >/dev/null || require_packages npm
    npm install --no-audit --no-fund --prefix build/node puppeteer-core@24.10.0 >&2 \
        || { echo "npm install puppeteer-core failed" >&2; exit 1; }
}

# What the Windows packages need: the cross compiler, zip and NSIS.
WINDOWS_PACKAGES=(cmake make g++-mingw-w64-x86-64-posix zip nsis)

# Configures (once) and builds one preset. KORVANOTE_CONFIGURE_ARGS, when set,
# is added to the configure command (CI turns warnings into errors with it).
build_preset() {
    local preset=$1
    shift
    if [ ! -f "build/$preset/CMakeCache.txt" ]; then
        cmake --preset "$preset" ${KORVANOTE_CONFIGURE_ARGS:-} >/dev/null || exit 1
    fi
    cmake --build --preset "$preset" -j"$(nproc)" "$@" || exit 1
}
