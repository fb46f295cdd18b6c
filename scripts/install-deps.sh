#!/usr/bin/env bash
# Installs the Debian packages that building and testing Velkor need. Safe to run again:
# packages already installed are left alone, and the package lists are only refreshed
# when something has to be installed.
set -euo pipefail

# Add packages here, one per line, with the reason beside them.
packages=(
  # native build and unit tests
  cmake
  g++
  make
  pkg-config
  libgtest-dev
  googletest
  # sanitizer build and the fuzzer
  clang
  libclang-rt-14-dev
  # the test run holds the sources to .clang-format
  clang-format
  # real-data test: an independent MIDI reader and MIDI files written by other people
  python3-mido
  openttd-openmsx
  # the Python module: Debian's pybind11, pip into a fresh environment (venv), pytest, and Dask's
  # distributed scheduler for the recipe of docs/dask.md
  python3-dev
  python3-pybind11
  pybind11-dev
  python3-setuptools
  python3-wheel
  python3-venv
  python3-pytest
  python3-dask
  python3-distributed
  # render test: two synthesizers and a General MIDI SoundFont hear source and result
  fluidsynth
  fluid-soundfont-gm
  timidity
  # the render check (--verify=render, optional at build time): FluidSynth's library
  libfluidsynth-dev
  # LZH archives
  liblhasa-dev
  jlha-utils
  # the command line's message catalogs: msgfmt compiles them, xgettext and msgmerge check
  # that every message is translated
  gettext
  # the package: cpack -G DEB reads the dependencies with dpkg-shlibdeps (dpkg-dev, file);
  # its test checks the manual page with groff and man, the completions in bash and zsh, and
  # the package with lintian
  dpkg-dev
  lintian
  file
  groff-base
  man-db
  zsh
  # Windows build, and its tests under Wine: a Japanese locale for code page 932, a Japanese
  # font for the dialogs, Wine's own fonts for the caption buttons, screenshots with import
  g++-mingw-w64-x86-64-posix
  wine64
  xvfb
  xdotool
  locales
  # the C library's own messages in Japanese: the reasons of failed file calls
  libc-l10n
  fonts-ipafont-gothic
  fonts-wine
  imagemagick
  # the Windows installer and the zip beside it
  nsis
  zip
  # the WebAssembly build of the library for the npm package and the page
  emscripten
  # the page's test runs it in a real browser; its A/B player plays with a small General MIDI
  # SoundFont
  chromium
  timgm6mb-soundfont
)

# The Windows program's tests run in the ja_JP.UTF-8 locale; the command line's tests also
# in ja_JP.EUC-JP, a terminal whose character set is not UTF-8.
ensure_locale() {
  local name=$1 charset=$2 pattern=$3
  if locale -a 2>/dev/null | grep -qix "$pattern"; then
    return 0
  fi
  echo "install-deps: generating the $name locale"
  if ((EUID != 0)); then
    sudo localedef -i ja_JP -c -f "$charset" "$name"
  else
    localedef -i ja_JP -c -f "$charset" "$name"
  fi
}

ensure_japanese_locale() {
  ensure_locale ja_JP.UTF-8 UTF-8 'ja_JP\.utf-\?8'
  ensure_locale ja_JP.EUC-JP EUC-JP 'ja_JP\.euc-\?jp'
}

# unlha32.dll is built with MinGW from the source of Debian's LZH library, lhasa, fetched with
# apt-get source into build-sources/ (git-ignored) once. Fetching it needs a deb-src entry: one
# is made from the system's own Debian entries unless there is one already.
lhasa_sources=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)/build-sources
have_lhasa_source() {
  compgen -G "$lhasa_sources/lhasa-*/lib/public/lhasa.h" >/dev/null
}

add_source_entries() {
  if grep -rqsE '^[[:space:]]*(deb-src|Types:.*deb-src)' /etc/apt/sources.list /etc/apt/sources.list.d/; then
    return 1
  fi
  echo "install-deps: adding deb-src entries beside the system's Debian entries"
  if [[ -f /etc/apt/sources.list.d/debian.sources ]]; then
    sed 's/^Types:.*/Types: deb-src/' /etc/apt/sources.list.d/debian.sources |
      "${as_root[@]}" tee /etc/apt/sources.list.d/velkor-deb-src.sources >/dev/null
  else
    sed -n 's/^deb[[:space:]]/deb-src /p' /etc/apt/sources.list |
      "${as_root[@]}" tee /etc/apt/sources.list.d/velkor-deb-src.list >/dev/null
  fi
}

fetch_lhasa_source() {
  have_lhasa_source && return 0
  if add_source_entries || [[ ${lists_fresh:-} != yes ]]; then
    "${as_root[@]}" apt-get "${apt_options[@]}" update </dev/null
  fi
  echo "install-deps: fetching the source of lhasa into $lhasa_sources/"
  mkdir -p "$lhasa_sources"
  (cd "$lhasa_sources" && apt-get source lhasa </dev/null)
  have_lhasa_source
}

as_root=()
if ((EUID != 0)); then
  as_root=(sudo)
fi
export DEBIAN_FRONTEND=noninteractive
# Another apt run on the same machine holds the lock for a while; wait for it instead of failing.
apt_options=(-o DPkg::Lock::Timeout=600 -o Dpkg::Options::=--force-confdef -o Dpkg::Options::=--force-confold)

missing=()
for package in "${packages[@]}"; do
  status=$(dpkg-query -W -f='${db:Status-Status}' "$package" 2>/dev/null || true)
  if [[ "$status" != installed ]]; then
    missing+=("$package")
  fi
done

if ((${#missing[@]} == 0)); then
  echo "install-deps: all ${#packages[@]} packages already installed"
  ensure_japanese_locale
  fetch_lhasa_source
  exit 0
fi

echo "install-deps: installing ${missing[*]}"
add_source_entries || true
"${as_root[@]}" apt-get "${apt_options[@]}" update </dev/null
lists_fresh=yes
"${as_root[@]}" apt-get "${apt_options[@]}" install -y --no-install-recommends "${missing[@]}" </dev/null
ensure_japanese_locale
fetch_lhasa_source
