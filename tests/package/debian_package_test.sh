#!/usr/bin/env bash
# The Debian package as a user gets it: built with cpack from the build tree, its
# dependencies and contents read with dpkg-deb, then unpacked into a scratch root (no
# installation) and run from there, in English and in Japanese, on a MIDI file and on an LZH
# archive made by jlha, so that the packaged LZH library and message catalog are the ones
# found. The same files installed with cmake --install under another prefix work as well.
#
# Usage: debian_package_test.sh BUILD_DIR SOURCE_DIR
set -uo pipefail
build=$(realpath "$1")
src=$(realpath "$2")
# shellcheck source=checks.sh
source "$src/tests/package/checks.sh"

(cd "$build" && cpack -G DEB -B "$work/cpack" >"$work/cpack.log" 2>&1) || {
  cat "$work/cpack.log"
  echo "FAIL - cpack -G DEB"
  exit 1
}
deb=$(ls "$work"/cpack/velkor_*.deb)
pass "cpack builds $(basename "$deb")"

# Debian's own checks find no error in it (the ldconfig calls CPack adds for a library under
# /usr/lib are a warning only).
check "lintian finds no error in it" lintian --fail-on error "$deb"

depends=$(dpkg-deb --field "$deb" Depends)
for package in libc6 liblhasa0; do
  check "it depends on $package" grep -qE "(^|, )$package( |,|$)" <<<"$depends"
done

files=(
  usr/bin/velkor
  usr/lib/velkor/libvelkor-unlha.so
  usr/share/locale/ja/LC_MESSAGES/velkor.mo
  usr/share/man/man1/velkor.1.gz
  usr/share/bash-completion/completions/velkor
  usr/share/zsh/vendor-completions/_velkor
  usr/share/doc/velkor/README.md
  usr/share/doc/velkor/copyright
  usr/share/doc/velkor/changelog.gz
)
contents=$(dpkg-deb --contents "$deb" | awk '{ print $NF }')
for file in "${files[@]}"; do
  check "it holds /$file" grep -qx "./$file" <<<"$contents"
done

root="$work/root"
dpkg-deb --extract "$deb" "$root" || { echo "FAIL - dpkg-deb --extract"; exit 1; }

# A file, an archive of it (jlha), and a file that is not MIDI, in a folder of their own.
music="$work/music"
mkdir -p "$music" "$work/tmp" "$work/home" "$work/out"
cp "$src/samples/sample.mid" "$music/song.mid"
(cd "$music" && jlha a song.lzh song.mid >/dev/null) || { echo "FAIL - jlha cannot make an archive"; exit 1; }
echo "not MIDI at all" >"$music/notes.mid"

# Runs a program in the music folder with nothing of the caller's environment but LANG.
run() {
  local lang=$1
  shift
  (cd "$music" && env -i PATH=/usr/bin:/bin HOME="$work/home" TMPDIR="$work/tmp" \
    XDG_CONFIG_HOME="$work/home/config" LANG="$lang" "$@")
}

is_midi() { [[ $(head -c 4 "$1" 2>/dev/null) == MThd ]]; }
smaller() { (($(stat -c %s "$1") < $(stat -c %s "$music/song.mid"))); }

# Converts the file and the archive with the program, in the locale; its help and the failure
# of the file that is not MIDI must be said in the locale's language.
try_program() {
  local program=$1 lang=$2 not_midi=$3 help=$4 tag=$5
  check "$tag $lang: velkor --version" run "$lang" "$program" --version
  run "$lang" "$program" --help >"$work/help.txt" 2>&1
  check "$tag $lang: velkor --help speaks its language" grep -qF "$help" "$work/help.txt"
  run "$lang" "$program" --all -o "$work/out/$tag-$lang-song.mid" song.mid >"$work/run.log" 2>&1
  check "$tag $lang: a MIDI file converts" is_midi "$work/out/$tag-$lang-song.mid"
  check "$tag $lang: the result is smaller" smaller "$work/out/$tag-$lang-song.mid"
  run "$lang" "$program" --all -o "$work/out/$tag-$lang-archive.mid" song.lzh >"$work/run.log" 2>&1
  check "$tag $lang: the MIDI file of an LZH archive converts" \
    is_midi "$work/out/$tag-$lang-archive.mid" || cat "$work/run.log"
  run "$lang" "$program" -o "$work/out/notes.mid" notes.mid >"$work/run.log" 2>&1
  check "$tag $lang: a file that is not MIDI is reported in its language" \
    grep -qF "$not_midi" "$work/run.log" || cat "$work/run.log"
}

try_program "$root/usr/bin/velkor" C.UTF-8 "is not valid" "Usage:" package
try_program "$root/usr/bin/velkor" ja_JP.UTF-8 "が正しくありません" "使い方:" package

# Without the packaged library the archive fails, saying which library is missing: the
# library found above was the package's own.
mv "$root/usr/lib/velkor" "$work/library-away"
run C.UTF-8 "$root/usr/bin/velkor" -o "$work/out/none.mid" song.lzh >"$work/run.log" 2>&1
check "package: without its library an archive is reported by the library's name" \
  grep -qF "libvelkor-unlha.so" "$work/run.log"
mv "$work/library-away" "$root/usr/lib/velkor"

# cmake --install under a prefix of its own puts the same files there.
prefix="$work/prefix"
cmake --install "$build" --prefix "$prefix" >/dev/null || { echo "FAIL - cmake --install"; exit 1; }
installed=$(cd "$prefix" && find . -type f | sort)
packaged=$(cd "$root/usr" && find . -type f | sort)
check "cmake --install puts the package's files under the prefix" test "$installed" = "$packaged"
try_program "$prefix/bin/velkor" ja_JP.UTF-8 "が正しくありません" "使い方:" installed
finish
