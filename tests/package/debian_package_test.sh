#!/usr/bin/env bash
# The Debian packages as a user gets them: built with cpack from the build tree, their
# dependencies and contents read with dpkg-deb, then unpacked into a scratch root (no
# installation) and run from there: the program in English and in Japanese, on a MIDI file and
# on an LZH archive made by jlha, so that the packaged LZH library and message catalog are the
# ones found; the C example of docs/ built against the library's packages with pkg-config and
# with CMake, shared and static. The same files installed with cmake --install under another
# prefix work as well.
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
library_deb=$(ls "$work"/cpack/libvelkor[0-9]*_*.deb)
dev_deb=$(ls "$work"/cpack/libvelkor-dev_*.deb)
for package in "$deb" "$library_deb" "$dev_deb"; do
  pass "cpack builds $(basename "$package")"
  # Debian's own checks find no error in it (the ldconfig calls CPack adds for a library under
  # /usr/lib are a warning only).
  check "lintian finds no error in $(basename "$package")" lintian --fail-on error "$package"
done
check "the -dev package depends on the library's" \
  grep -qE "^libvelkor[0-9]+ \(= " <<<"$(dpkg-deb --field "$dev_deb" Depends)"
check "the library's package is named after its soname" \
  test "$(dpkg-deb --field "$library_deb" Package)" = \
  "$(objdump -p "$build/lib/libvelkor.so" | awk '/SONAME/ { sub(/\.so\./, "", $2); print $2 }')"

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

library_files=(
  "$library_deb" usr/lib/libvelkor.so.1
  "$dev_deb" usr/include/velkor.h
  "$dev_deb" usr/lib/libvelkor.so
  "$dev_deb" usr/lib/libvelkor.a
  "$dev_deb" usr/lib/pkgconfig/velkor.pc
  "$dev_deb" usr/lib/cmake/Velkor/VelkorConfig.cmake
)
for ((i = 0; i < ${#library_files[@]}; i += 2)); do
  check "$(basename "${library_files[i]}") holds /${library_files[i + 1]}" \
    grep -qx "./${library_files[i + 1]}" <<<"$(dpkg-deb --contents "${library_files[i]}" | awk '{ print $6 }')"
done

root="$work/root"
for package in "$deb" "$library_deb" "$dev_deb"; do
  dpkg-deb --extract "$package" "$root" || { echo "FAIL - dpkg-deb --extract $package"; exit 1; }
done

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

# The C example, built against the unpacked packages, converts as the program does with the
# best setting.
printf '[velkor]\nbest=0\n' >"$work/best.ini"
run C.UTF-8 "$root/usr/bin/velkor" -q --ini="$work/best.ini" -o "$work/out/best.mid" song.mid
example_converts() {
  local program=$1 library_dir=$2 tag=$3
  check "$tag: the example converts a file" \
    env LD_LIBRARY_PATH="$library_dir" "$program" "$music/song.mid" "$work/out/$tag.mid"
  check "$tag: the example's result is the program's" cmp "$work/out/$tag.mid" "$work/out/best.mid"
}
mkdir -p "$work/example"
flags=$(PKG_CONFIG_PATH="$root/usr/lib/pkgconfig" pkg-config --cflags --libs velkor)
# shellcheck disable=SC2086
check "the example builds with pkg-config" \
  cc -Wall -Werror "$src/docs/example/shrink.c" $flags -o "$work/example/shrink"
check "it links the versioned shared library" \
  grep -q "libvelkor.so.1" <<<"$(objdump -p "$work/example/shrink" | grep NEEDED)"
example_converts "$work/example/shrink" "$root/usr/lib" pkg-config
build_with_cmake() {
  local prefix=$1 tag=$2
  cmake -S "$src/docs/example" -B "$work/example-$tag" -DCMAKE_PREFIX_PATH="$prefix" \
    >"$work/cmake.log" 2>&1 && cmake --build "$work/example-$tag" >>"$work/cmake.log" 2>&1 ||
    cat "$work/cmake.log"
  check "$tag: the example builds with find_package(Velkor)" test -x "$work/example-$tag/shrink_static"
  check "$tag: the static build needs no libvelkor.so" \
    bash -c "! objdump -p '$work/example-$tag/shrink_static' | grep -q libvelkor"
  example_converts "$work/example-$tag/shrink" "$prefix/lib" "$tag-cmake"
  example_converts "$work/example-$tag/shrink_static" /nonexistent "$tag-static"
}
build_with_cmake "$root/usr" package

# cmake --install under a prefix of its own puts the same files there.
prefix="$work/prefix"
cmake --install "$build" --prefix "$prefix" >/dev/null || { echo "FAIL - cmake --install"; exit 1; }
installed=$(cd "$prefix" && find . -type f | sort)
packaged=$(cd "$root/usr" && find . -type f | sort)
check "cmake --install puts the package's files under the prefix" test "$installed" = "$packaged"
try_program "$prefix/bin/velkor" ja_JP.UTF-8 "が正しくありません" "使い方:" installed
build_with_cmake "$prefix" installed
finish
