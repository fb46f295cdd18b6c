#!/usr/bin/env bash
# The Windows package as a user meets it, under Wine in a Japanese locale, in a fresh prefix:
#     windows_package_test.sh PACKAGE-DIR SOURCE-DIR
# PACKAGE-DIR is BUILD/package (cmake/windows-packaging.cmake). First the zip, unpacked into a
# folder of its own with nothing installed, converts a MIDI file and an LZH archive; then the
# installer, run with /S, puts the same files into Program Files with a Start-menu entry, an
# uninstaller registered with Windows and an empty settings file, and the installed
# velkor-cli.exe converts them again;
# then the uninstaller, run with /S, takes every one of them away.
# Exit status 0 when every check held, 1 otherwise.
set -euo pipefail

if (($# != 2)); then
  echo "usage: $0 PACKAGE-DIR SOURCE-DIR" >&2
  exit 2
fi
package=$(realpath "$1")
source_dir=$(realpath "$2")
python=${VELKOR_DEBIAN_PYTHON:-/usr/bin/python3}

# shellcheck source=tests/shell/wine_session.sh
source "$source_dir/tests/shell/wine_session.sh"
begin_wine_session package
for tool in jlha "$python"; do
  command -v "$tool" >/dev/null || { echo "$0: $tool is not installed" >&2; exit 2; }
done
export LANG=ja_JP.UTF-8 LC_ALL=ja_JP.UTF-8

zips=("$package"/velkor-*-win64.zip)
installers=("$package"/velkor-*-setup.exe)
[[ -f ${zips[0]} && -f ${installers[0]} ]] || { echo "$0: no zip or installer in $package" >&2; exit 2; }
# What is shipped: the files of the folder the zip and the installer are made from.
mapfile -t shipped < <(cd "$package/Velkor" && ls | LC_ALL=C sort)
for required in velkor.exe velkor-cli.exe unlha32.dll copyright.txt; do
  check "$required is shipped" test -f "$package/Velkor/$required"
done
if [[ -f $source_dir/shell/help/velkor.html ]]; then
  check "the help page is shipped" test -f "$package/Velkor/velkor.html"
fi

"$wine" wineboot -i >/dev/null 2>&1
"$wineserver" -w
drive_c=$WINEPREFIX/drive_c

# A MIDI file and an archive made of it by jlha.
music=$drive_c/music
mkdir -p "$music" "$run_directory/archive"
cp "$source_dir/samples/sample.mid" "$music/song.mid"
cp "$source_dir/samples/sample.mid" "$run_directory/archive/song.mid"
(cd "$run_directory/archive" && jlha a "$music/songs.lzh" song.mid >/dev/null)

smaller() { (($(stat -c %s "$1") < $(stat -c %s "$2"))); }
same_notes() { "$python" "$source_dir/tests/package/same_note_starts.py" "$1" "$2"; }
# run_in_music PROGRAM ARGUMENTS...: runs the program in the music folder; what it says is
# shown only when it fails.
run_in_music() {
  local status=0
  (cd "$music" && "$wine" "$@") >"$run_directory/said" 2>&1 || status=$?
  if ((status != 0)); then
    echo "       exit status $status:" >&2
    sed 's/^/       /' "$run_directory/said" >&2
  fi
  return "$status"
}
# converts_with LABEL PROGRAM: the program, a Windows path, converts the file and the archive,
# checking each result before it is placed.
converts_with() {
  local label=$1 program=$2
  rm -f "$music/small.mid" "$music/songs.mid"
  check "$label: velkor-cli.exe converts a MIDI file" \
    run_in_music "$program" --all --verify -o small.mid song.mid
  check "$label: the result is smaller" smaller "$music/small.mid" "$music/song.mid"
  check "$label: the result strikes the same notes" same_notes "$music/song.mid" "$music/small.mid"
  check "$label: velkor-cli.exe converts an LZH archive" \
    run_in_music "$program" --all --verify songs.lzh
  check "$label: the archive's song is converted" same_notes "$music/song.mid" "$music/songs.mid"
  check "$label: the archive's result is smaller" smaller "$music/songs.mid" "$music/song.mid"
  "$wineserver" -w
}

# ---- The zip, with nothing installed ---------------------------------------------------

unzipped=$drive_c/unzipped
mkdir -p "$unzipped"
"$python" -m zipfile -e "${zips[0]}" "$unzipped"
mapfile -t in_zip < <(cd "$unzipped/Velkor" && ls | LC_ALL=C sort)
check "the zip holds the shipped files" test "${in_zip[*]}" = "${shipped[*]}"
converts_with "from the zip" 'C:\unzipped\Velkor\velkor-cli.exe'

# ---- The installer -----------------------------------------------------------------------

installed=$drive_c/Program\ Files/Velkor
start_menu=$drive_c/ProgramData/Microsoft/Windows/Start\ Menu/Programs/Velkor
uninstall_key='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\Velkor'
check "the installer ends with status 0" "$wine" "${installers[0]}" /S
"$wineserver" -w
mapfile -t in_program_files < <(cd "$installed" 2>/dev/null && ls | LC_ALL=C sort)
check "Program Files\\Velkor holds the shipped files, the uninstaller and the settings file" \
  test "${in_program_files[*]}" = "$(printf '%s\n' "${shipped[@]}" uninstall.exe velkor.ini | LC_ALL=C sort | xargs)"
check "the settings file is made empty" test ! -s "$installed/velkor.ini"
check "the Start menu has an entry for velkor.exe" test -f "$start_menu/Velkor.lnk"
check "the uninstaller is registered" \
  bash -c '"$1" reg query "$2" /v UninstallString | grep -q "uninstall.exe"' _ "$wine" "$uninstall_key"
converts_with "installed" 'C:\Program Files\Velkor\velkor-cli.exe'

# ---- The uninstaller ---------------------------------------------------------------------

check "the uninstaller ends with status 0" "$wine" 'C:\Program Files\Velkor\uninstall.exe' /S
# It copies itself to the temporary folder and goes on from there, after its own process has
# ended: each check waits until what it looks for holds, however slow the machine.
"$wineserver" -w
check "Program Files\\Velkor is gone" wait_for 120 test ! -e "$installed"
check "the Start-menu entry is gone" wait_for 120 test ! -e "$start_menu"
check "the uninstaller is no longer registered" \
  wait_for 120 bash -c '! "$1" reg query "$2" >/dev/null 2>&1' _ "$wine" "$uninstall_key"

if ((failures > 0)); then
  echo "$failures check(s) failed" >&2
  exit 1
fi
echo "every check held"
