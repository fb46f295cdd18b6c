#!/usr/bin/env bash
# velkor-cli.exe under Wine where a pipe cannot show what the user sees:
#     windows_console_test.sh VELKOR-CLI.EXE SAMPLE.MID
# - On a console, names that the system code page has no place for (Hangul, here) are shown
#   whole. The program runs on a pseudo-terminal, where Wine's console passes what it shows to
#   the terminal in the locale's UTF-8.
# - A Hangul path in the settings file is kept whole.
# - A tree walk does not enter a folder link.
# - Ctrl-C stops a run of several jobs with every source whole. A Unix symbolic link to a folder is a reparse
#   point to Windows programs under Wine; the link leads out of the tree.
set -euo pipefail

program=$1
sample=$2
# shellcheck source=tests/shell/wine_session.sh
source "$(dirname "${BASH_SOURCE[0]}")/../shell/wine_session.sh"
begin_wine_session console
export LANG=ja_JP.UTF-8
"$wine" wineboot -i >/dev/null 2>&1
"$wineserver" -w

size=$(stat -c %s "$sample")
music=$run_directory/music
mkdir -p "$music"
cp "$sample" "$music/노래.mid"

# What the terminal shows, without the progress bar's control sequences and carriage returns.
on_terminal() {
  local command
  command=$(printf '%q ' "$wine" "$program" "$@")
  # The exit status is the program's; the checks judge what was shown.
  { (cd "$music" && script -qec "$command" /dev/null </dev/null) || true; } |
    sed 's/\x1b\[[0-9;?]*[A-Za-z]//g' | tr -d '\r'
}
shown=$(on_terminal --all 노래.mid 없음.mid)
printf '%s\n' "$shown"
check "the console shows a Hangul name whole in the line of its file" \
  grep -qF "노래.mid: $size -> " <<<"$shown"
check "and in a message" grep -qF "없음.mid: " <<<"$shown"
check "the file was converted" test "$(stat -c %s "$music/노래.mid")" -lt "$size"

# A folder setting of a Hangul path is stored in UTF-16 and read back whole; a settings file
# of the system code page (an earlier version's, with a Japanese path in it) is rewritten in
# UTF-16 with its lines as they were.
ini=$run_directory/velkor.ini
printf '[velkor]\r\nsmffile=C:\\\x8b\xc8\\a.mid\r\n' >"$ini"
on_terminal --ini 'Z:'"${ini//\//\\}" config newmiddir 'C:\노래\out.mid' >/dev/null
check "the settings file is in UTF-16" test "$(head -c 2 "$ini" | od -An -tx1 | tr -d ' ')" = fffe
stored=$(iconv -f UTF-16 -t UTF-8 "$ini" | tr -d '\r')
printf '%s\n' "$stored"
check "the Japanese path of the old file is kept" grep -qxF 'smffile=C:\曲\a.mid' <<<"$stored"
check "the Hangul path is stored whole" grep -qxF 'newmiddir=C:\노래\out.mid' <<<"$stored"
shown=$(on_terminal --ini 'Z:'"${ini//\//\\}" config newmiddir)
check "and read back whole" grep -qxF 'C:\노래\out.mid' <<<"$shown"

tree=$run_directory/tree
mkdir -p "$tree/songs" "$run_directory/outside"
cp "$sample" "$tree/songs/a.mid"
cp "$sample" "$run_directory/outside/b.mid"
ln -s ../outside "$tree/link"
walk() {
  { (cd "$run_directory" && "$wine" "$program" --all "$@" 2>&1 </dev/null) || true; } |
    tr -d '\r'
}
told=$(walk -r tree)
printf '%s\n' "$told"
check "the tree's own file is converted" test -e "$tree/songs/a.mi_"
check "the file behind the folder link is left as it was" \
  cmp -s "$sample" "$run_directory/outside/b.mid"
check "and gets no backup" test ! -e "$run_directory/outside/b.mi_"
check "the link is named as not followed" grep -qF 'tree\link: ' <<<"$told"
# -L follows it: the link the walk passed over leads to the file.
told=$(walk -r -L tree)
check "with -L the file behind the link is converted" test -e "$run_directory/outside/b.mi_"

# Ctrl-C in the middle of -j 4: Wine turns the SIGINT that a terminal sends the program into
# the console's Ctrl-C event. The run stops, tells what it placed, and leaves every other
# source as it was, with no backup and no scratch folder.
stop=$run_directory/stop
mkdir -p "$stop"
cp "$sample" "$stop/a.mid"
python3 - "$run_directory/busy.mid" <<'PY'
import struct, sys
# 400,000 note pairs with a repeated controller event each: every rule has work in it.
group = bytes([0x00, 0xB0, 0x07, 0x64, 0x10, 0x90, 0x3C, 0x40, 0x10, 0x80, 0x3C, 0x40])
track = group * 400000 + b"\x00\xFF\x2F\x00"
with open(sys.argv[1], "wb") as f:
    f.write(b"MThd\0\0\0\6\0\1\0\1\1\xE0MTrk" + struct.pack(">I", len(track)) + track)
PY
busy=(b c d e f g h i j k l)
for name in "${busy[@]}"; do cp "$run_directory/busy.mid" "$stop/$name.mid"; done
(cd "$stop" && exec "$wine" "$program" -j 4 --all '*.mid' >"$run_directory/stop.out" 2>&1 </dev/null) &
stopped_pid=$!
for _ in $(seq 600); do
  [[ -s $run_directory/stop.out ]] && break
  sleep 0.05
done
kill -INT "$stopped_pid"
status=0
wait "$stopped_pid" || status=$?
told=$(iconv -f CP932 -t UTF-8 "$run_directory/stop.out" | tr -d '\r')
printf '%s\n' "$told"
check "Ctrl-C ends the run with the status of an interrupt" test "$status" = 130
check "the first file is told" grep -q '^a\.mid: ' <<<"$told"
check "the last line says the run was stopped" grep -q '実行は中断されました$' <<<"$(tail -n1 <<<"$told")"
whole=0 placed=0
for name in "${busy[@]}"; do
  if grep -q "^$name\.mid: " <<<"$told"; then
    cmp -s "$stop/$name.mi_" "$run_directory/busy.mid" &&
      test "$(stat -c %s "$stop/$name.mid")" -lt "$(stat -c %s "$run_directory/busy.mid")" &&
      placed=$((placed + 1))
  else
    cmp -s "$stop/$name.mid" "$run_directory/busy.mid" && test ! -e "$stop/$name.mi_" &&
      whole=$((whole + 1))
  fi
done
echo "       $placed converted and told, $whole left as they were"
check "every file told was placed with its backup whole, every other one left as it was" \
  test $((placed + whole)) = ${#busy[@]}
check "the run was stopped before its end" test "$whole" -gt 0
check "no scratch folder is left" \
  test -z "$(find "$WINEPREFIX/drive_c/users" -maxdepth 3 -name 'velkortmp*' -print -quit)"

((failures == 0))
