#!/usr/bin/env bash
# velkor.exe end to end, as a user meets it: under Wine, on an Xvfb display, in a Japanese
# locale, driven with real keyboard and mouse input through xdotool.
#
#   gui-end-to-end.sh [--convert] [--screenshots DIR] VELKOR.exe PROBE.exe
#
# PROBE.exe is tests/shell/probe.cpp: it reads the panel's path field, the window's styles and
# control positions, and drops files on the window. --convert also converts a small MIDI file
# from the panel (type the path, press Enter, dismiss the statistics box). --screenshots keeps
# pictures of the main window, the three option pages and the about box in DIR.
#
# Each run makes its own Wine prefix and its own X display and removes both afterwards.
# Exit status 0 when every check held, 1 otherwise.
set -euo pipefail

convert=false
screenshots=
while (($# > 2)); do
  case $1 in
    --convert) convert=true; shift ;;
    --screenshots) screenshots=$2; shift 2 ;;
    *) break ;;
  esac
done
if (($# != 2)); then
  echo "usage: $0 [--convert] [--screenshots DIR] VELKOR.exe PROBE.exe" >&2
  exit 2
fi
velkor_exe=$(realpath "$1")
probe_exe=$(realpath "$2")

# shellcheck source=tests/shell/wine_session.sh
source "$(dirname "${BASH_SOURCE[0]}")/wine_session.sh"
begin_wine_session gui
tools=("$wine" Xvfb xdotool iconv)
[[ -z $screenshots ]] || tools+=(import)
for tool in "${tools[@]}"; do
  command -v "$tool" >/dev/null || { echo "$0: $tool is not installed" >&2; exit 2; }
done

# Wine takes its code page from the locale: ja_JP.UTF-8 gives the program Shift-JIS.
if ! locale -a 2>/dev/null | grep -qix 'ja_JP\.utf-\?8'; then
  if ((EUID == 0)); then
    localedef -i ja_JP -c -f UTF-8 ja_JP.UTF-8
  else
    echo "$0: the locale ja_JP.UTF-8 is missing (localedef -i ja_JP -f UTF-8 ja_JP.UTF-8)" >&2
    exit 2
  fi
fi
export LANG=ja_JP.UTF-8 LC_ALL=ja_JP.UTF-8

trap 'echo "FAIL - stopped by a failing command at line $LINENO" >&2' ERR
die() {
  echo "FAIL - $*" >&2
  exit 1
}
equal() { [[ $1 == "$2" ]] || { echo "       got '$1', expected '$2'" >&2; return 1; }; }

# ---- Set-up ----------------------------------------------------------------------------

start_xvfb

# The prefix is made without the display, which is quicker.
env -u DISPLAY "$wine" wineboot -i >/dev/null 2>&1
export DISPLAY=$display
# Without a window manager Wine draws the windows' frames itself, so the screenshots show
# them. The fonts and Marlett as docs/windows.md sets them up.
"$wine" reg add 'HKCU\Software\Wine\X11 Driver' /v Decorated /d N /f >/dev/null
WINE=$wine bash "$(dirname "${BASH_SOURCE[0]}")/../../scripts/wine-setup.sh"

drive_c=$WINEPREFIX/drive_c
# The user's temporary directory, C:\users\NAME\Temp, under whatever name Wine gave the user.
temp_directory=$(find "$drive_c/users" -mindepth 2 -maxdepth 2 -name Temp -not -path '*/Public/*' | head -n1)
[[ -n $temp_directory ]] || die "the Wine prefix has no user temporary directory"
program_directory=$drive_c/Velkor
mkdir -p "$program_directory" "$drive_c/music"
cp "$velkor_exe" "$program_directory/velkor.exe"
cp "$(dirname "$velkor_exe")/velkor.html" "$program_directory/" ||
  die "the help page velkor.html is not beside velkor.exe"
# HTML files open with the probe, which notes what it was given.
cp "$probe_exe" "$program_directory/probe.exe"
"$wine" reg add 'HKCR\.html' /ve /d velkor.testpage /f >/dev/null
"$wine" reg add 'HKCR\velkor.testpage\shell\open\command' /ve \
  /d 'C:\Velkor\probe.exe record C:\opened.txt "%1"' /f >/dev/null
ini=$program_directory/velkor.ini
# The window's title carries the version, which project() in CMakeLists.txt gives.
version=$(sed -n 's/^project(velkor VERSION \([^ ]*\) .*/\1/p' \
  "$(dirname "${BASH_SOURCE[0]}")/../../CMakeLists.txt")
[[ -n $version ]] || die "no version in CMakeLists.txt"
title="Velkor v$version for Win32"

probe() {  # probe ARGS...: the probe's output, in UTF-8
  "$wine" "$probe_exe" "$@" | iconv -f CP932 -t UTF-8 | tr -d '\r'
}
ini_value() { sed -n "s/^$1=//p" "$ini" | tr -d '\r'; }
start_velkor() {  # starts one instance; its loader's process id goes into started_pid
  (cd "$program_directory" && exec "$wine" 'C:\Velkor\velkor.exe' >/dev/null 2>&1) &
  started_pid=$!
}
windows_named() { xdotool search --name "^$1\$" 2>/dev/null || true; }
wait_for_windows() {  # wait_for_windows NAME COUNT: the ids, once COUNT windows have the name
  local ids
  for _ in $(seq 150); do
    ids=$(windows_named "$1")
    if [[ -n $ids ]] && (($(wc -l <<<"$ids") >= $2)); then
      echo "$ids"
      return 0
    fi
    sleep 0.2
  done
  return 1
}
wait_until_gone() {  # wait_until_gone WINDOW-ID
  for _ in $(seq 100); do
    xdotool getwindowname "$1" >/dev/null 2>&1 || return 0
    sleep 0.1
  done
  return 1
}
wait_for_exit() {
  for _ in $(seq 150); do
    kill -0 "$1" 2>/dev/null || return 0
    sleep 0.2
  done
  return 1
}
focus() {  # a window that has only just appeared may not take the focus yet
  for _ in $(seq 50); do
    if xdotool windowfocus --sync "$1" 2>/dev/null; then
      sleep 0.5
      return 0
    fi
    sleep 0.2
  done
  die "window $1 does not take the keyboard focus"
}
keys() { xdotool key --delay 150 "$@"; sleep 0.3; }
click_control() {  # click_control CONTROL-ID [BUTTON]: a click in the middle of a panel control
  local centre
  centre=$(probe rect "$title" "$1") || return 1
  # shellcheck disable=SC2086  # "x y"
  xdotool mousemove $centre click "${2:-1}"
  sleep 0.3
}
screenshot() {  # screenshot WINDOW-ID NAME
  [[ -n $screenshots ]] || return 0
  mkdir -p "$screenshots"
  sleep 0.5  # let the window finish painting
  import -window "$1" "$screenshots/$2.png"
}
exists() { [[ -e $1 ]]; }
missing() { [[ ! -e $1 ]]; }

# ---- Start-up, window, work directory ----------------------------------------------------

# The window opens where it was left and the panel shows the last path.
printf '[velkor]\r\nsmffile=C:\\music\\start.mid\r\nxpos=40\r\nypos=30\r\n' >"$ini"
start_velkor
first_pid=$started_pid
first_window=$(wait_for_windows "$title" 1) || die "the main window did not appear"
echo "ok   - the main window appears with the caption \"$title\""
check "the work directory velkortmp0 exists while the program runs" exists "$temp_directory/velkortmp0"
check "the panel shows the stored path" equal "$(probe path "$title")" 'C:\music\start.mid'

shape=$(probe window "$title")
check "the window opens at the stored position" grep -qx 'left=40 top=30' <<<"$shape"
check "the window has a caption, a system menu and a minimize box only" \
  grep -qx 'caption=1 sysmenu=1 minimizebox=1 maximizebox=0 sizing=0' <<<"$shape"
check "the window accepts files and has its menu" grep -qx 'accepts-files=1 menu=1' <<<"$shape"
client=$(sed -n 's/^client=\([0-9x]*\) panel=\([0-9x]*\) .*$/\1 \2/p' <<<"$shape")
check "the client area has exactly the panel's outer size" \
  test -n "$client" -a "${client% *}" = "${client#* }"
screenshot "$first_window" main-window

# Right after start-up the main window itself has the focus, so its accelerators act.
focus "$first_window"
keys ctrl+o
open_dialog=$(wait_for_windows '開く' 1) || die "Ctrl+O did not open the open dialog"
echo "ok   - Ctrl+O opens the open dialog"
focus "$open_dialog"
keys Escape
check "the open dialog closes on Esc" wait_until_gone "$open_dialog"
check "a cancelled open dialog leaves the path field alone" \
  equal "$(probe path "$title")" 'C:\music\start.mid'

# With no velkor.hlp beside the program, F1 opens the help page that is.
focus "$first_window"
keys F1
for _ in $(seq 100); do [[ -s $drive_c/opened.txt ]] && break; sleep 0.2; done
check "F1 opens velkor.html beside the program" \
  equal "$(tr -d '\r' <"$drive_c/opened.txt" 2>/dev/null)" 'C:\Velkor\velkor.html'

# ---- A second instance -----------------------------------------------------------------

start_velkor
second_pid=$started_pid
windows=$(wait_for_windows "$title" 2) || die "the second instance's window did not appear"
second_window=$(grep -vx "$first_window" <<<"$windows" | head -n1)
check "a second instance gets the work directory velkortmp1" exists "$temp_directory/velkortmp1"
focus "$second_window"
keys alt+F4
check "the second instance ends on Alt+F4" wait_for_exit "$second_pid"
check "the second instance removes velkortmp1" missing "$temp_directory/velkortmp1"
check "and its lock file" missing "$temp_directory/velkortmp1.lock"
check "the first instance keeps velkortmp0" exists "$temp_directory/velkortmp0"

# ---- Dropped files ---------------------------------------------------------------------

probe drop "$title" 'C:\music\notes.txt' >/dev/null
sleep 0.5
check "a dropped text file leaves the path field alone" equal "$(probe path "$title")" 'C:\music\start.mid'
probe drop "$title" 'C:\music\Song.MID' 'C:\music\other.txt' >/dev/null
sleep 0.5
check "the first of several dropped files goes into the path field" \
  equal "$(probe path "$title")" 'C:\music\Song.MID'
probe drop "$title" 'C:\曲\ソナタ.Lzh' >/dev/null
sleep 0.5
check "a dropped archive with a Japanese name goes into the path field" \
  equal "$(probe path "$title")" 'C:\曲\ソナタ.Lzh'

# ---- Typing a path and pressing Enter ----------------------------------------------------

type_path() {  # replaces the path field's text by typing
  click_control 1014
  keys End shift+Home
  xdotool type --delay 30 "$1"
  sleep 0.3
}

if $convert; then
  # A format-0 file with one track: two notes, each ended by a note-on of velocity 0, every
  # event with its status byte written out, which running status makes shorter.
  printf 'MThd\0\0\0\6\0\0\0\1\0\140MTrk\0\0\0\24\0\220\74\100\140\220\74\0\0\220\76\100\140\220\76\0\0\377\57\0' \
    >"$drive_c/music/song.mid"
  type_path 'C:\music\song.mid'
  keys Return
  box=$(wait_for_windows Velkor 1) || die "no statistics box after converting song.mid"
  echo "ok   - converting from the panel shows the statistics box"
  screenshot "$box" statistics
  focus "$box"
  keys Return
  check "the statistics box closes on Enter" wait_until_gone "$box"
  check "the converted file keeps the old one as song.mi_" exists "$drive_c/music/song.mi_"
  check "the converted file is smaller" test "$(stat -c %s "$drive_c/music/song.mid")" -lt \
    "$(stat -c %s "$drive_c/music/song.mi_")"
  check "the work directory holds no scratch file after the conversion" \
    test -z "$(ls -A "$temp_directory/velkortmp0")"

  # Converting the result again gains nothing: the file, its backup and their times stay as
  # they are, no question is asked about the backup in the way, and a message says so.
  cp -p "$drive_c/music/song.mid" "$drive_c/music/small.mid"
  unchanged_state() {
    stat -c '%n %s %Y' "$drive_c"/music/song.mi? "$drive_c"/music/small.mi? 2>/dev/null
    cat "$drive_c"/music/song.mi? "$drive_c"/music/small.mi? | md5sum
  }
  touch -d '2020-01-02 03:04:05' "$drive_c/music/song.mid" "$drive_c/music/small.mid"
  before_state=$(unchanged_state)
  for name in song small; do
    type_path "C:\\music\\$name.mid"
    keys Return
    box=$(wait_for_windows Velkor 1) || die "no message after converting $name.mid again"
    texts=$(probe texts Velkor)
    size=$(stat -c %s "$drive_c/music/$name.mid")
    check "converting $name.mid again tells that it is left as it was" grep -qxF \
      "C:\\music\\$name.mid は変換しても小さくならないため、元のままにしました。 /  $size/${size}Bytes" <<<"$texts"
    check "and asks no question (the box has OK alone)" \
      equal "$(grep -cx -e 'OK' -e 'はい(&Y)' -e 'いいえ(&N)' <<<"$texts")" 1
    focus "$box"
    keys Return
    wait_until_gone "$box" || die "the message about $name.mid did not close"
  done
  check "the files, their backup and their times are as they were" \
    equal "$(unchanged_state)" "$before_state"
  check "no backup is made of a file that gains nothing" missing "$drive_c/music/small.mi_"

  # ---- The folder command ----------------------------------------------------------------

  # Two files to convert (one in a folder below), one that gains nothing, one that is no MIDI
  # file, and a text file that is not looked at.
  folder=$drive_c/music/folder
  mkdir -p "$folder/sub"
  cp "$drive_c/music/song.mi_" "$folder/a.mid"
  cp "$drive_c/music/song.mi_" "$folder/sub/b.MID"
  cp "$drive_c/music/small.mid" "$folder/c.mid"
  printf 'not a MIDI file' >"$folder/bad.mid"
  printf 'notes' >"$folder/notes.txt"
  sizes() {
    local total=0 size
    for size in $(stat -c %s "$folder/a.mid" "$folder/sub/b.MID" "$folder/c.mid"); do
      total=$((total + size))
    done
    echo "$total"
  }
  # The folder picker opens at the folder of the path in the field.
  type_path 'C:\music\folder\a.mid'
  keys Return  # converts a.mid alone first: its backup is then in the way
  box=$(wait_for_windows Velkor 1) || die "no statistics box after converting a.mid"
  focus "$box"
  keys Return
  wait_until_gone "$box" || die "the statistics box did not close"
  cp "$drive_c/music/song.mi_" "$folder/a.mid"  # the original again, with a backup beside it
  size_before=$(sizes)
  focus "$first_window"
  keys F10 Down f  # ファイル, フォルダーを一括変換(&F)
  picker=$(wait_for_windows '変換するフォルダーを選んでください（下のフォルダーも変換します）' 1) || die "no folder picker: $(xdotool search --name . getwindowname %@ 2>/dev/null | sort -u | tr '\n' ' ')"
  echo "ok   - the folder command opens the folder picker"
  focus "$picker"
  xdotool type --delay 30 'C:\music\folder'
  keys Return
  # a.mid's backup is in the way: the question comes, over the progress dialog.
  question=$(wait_for_windows Velkor 1) || { import -window root /tmp/ws-fail.png; die "no question about a.mi_ in the way: $(xdotool search --name . getwindowname %@ 2>/dev/null | sort -u | tr '\n' ' ')"; }
  texts=$(probe texts Velkor)
  check "the question names the backup in the way" \
    grep -qF 'ファイル C:\music\folder\a.mi_ は存在します。上書きしますか？' <<<"$texts"
  grep -qF 'a.mi_' <<<"$texts" || echo "       the box says: $texts" >&2
  focus "$question"
  keys alt+n  # いいえ: a.mid stays as it is
  summary=$(wait_for_windows 'フォルダーの一括変換の結果' 1) || die "no summary after the folder run"
  echo "ok   - one summary ends the folder run"
  texts=$(probe texts 'フォルダーの一括変換の結果')
  # Each count, size and saving after a tab: the box shows them in columns.
  tab=$'\t'
  check "the summary counts the files converted, unchanged and failed" \
    grep -qF "変換したファイル:${tab}1 / 変化のなかったファイル:${tab}2 / 失敗したファイル:${tab}1 / " <<<"$texts"
  check "the summary gives the bytes before and after" \
    grep -qF "変換前:${tab}${size_before}Bytes / 変換後:${tab}$(sizes)Bytes / コンパクトになった分:${tab}$((size_before - $(sizes)))Bytes" <<<"$texts"
  check "the summary gives the savings of each rule" \
    grep -qE "規則ごとの削減: /   running_status:${tab}[0-9]+Bytes${tab}[0-9]+ イベント" <<<"$texts"
  check "the summary names the failure and its reason" \
    grep -qF 'C:\music\folder\bad.mid /     MIDファイル C:\music\folder\bad.mid が正しくありません。変換に失敗しました' <<<"$texts"
  screenshot "$summary" folder-summary
  focus "$summary"
  keys Return
  check "the summary closes on Enter" wait_until_gone "$summary"
  check "the file in the folder below is converted, its original kept" \
    cmp -s "$folder/sub/b.MI_" "$drive_c/music/song.mi_"
  check "and is smaller" test "$(stat -c %s "$folder/sub/b.MID")" -lt "$(stat -c %s "$folder/sub/b.MI_")"
  check "the file whose backup was kept is as it was" cmp -s "$folder/a.mid" "$drive_c/music/song.mi_"
  check "the file that gains nothing gets no backup" missing "$folder/c.mi_"
  check "the text file is not touched" equal "$(cat "$folder/notes.txt")" notes
  check "the main window takes commands again after the run" \
    test "$(probe window "$title" | sed -n 's/^enabled=//p')" = 1
fi

type_path 'C:\music\nothing-here*.mid'
keys Return
sleep 1
check "a path that matches nothing converts nothing and shows nothing" test -z "$(windows_named Velkor)"
check "the typed path stays in the field" equal "$(probe path "$title")" 'C:\music\nothing-here*.mid'

# ---- The panel's context menu -------------------------------------------------------------

# The panel's background lies between the path's group box and the progress bar (y 40 to 50
# in dialog units; the field starts at 18, the bar at 50).
read -r field_left field_top _ _ < <(probe frame "$title" 1014)
read -r _ bar_top _ _ < <(probe frame "$title" 1016)
background_y=$((field_top + (bar_top - field_top) * 27 / 32))
xdotool mousemove $((field_left + 40)) "$background_y" click 3
sleep 0.5
keys e  # オプション(&E)
sheet=$(wait_for_windows 'オプション' 1) || die "a right click on the panel showed no menu 140"
echo "ok   - a right click on the panel's background shows its menu"
focus "$sheet"
keys Escape
check "Esc cancels the options sheet" wait_until_gone "$sheet"
click_control 1002 3  # a right click on a button shows no menu: the e goes nowhere
keys e
sleep 1
check "a right click on a button shows no menu" test -z "$(windows_named 'オプション')"

# ---- The options sheet -------------------------------------------------------------------

click_control 1033
sheet=$(wait_for_windows 'オプション' 1) || die "the options sheet did not open"
echo "ok   - the オプション button opens the options sheet"
focus "$sheet"
keys alt+m alt+k alt+t  # MacBinary header, key pressure, text meta events
screenshot "$sheet" options-engine
# The second tab, ファイル, just right of the first: Wine's sheet takes no Ctrl+Tab.
xdotool mousemove --window "$sheet" 94 40 click 1
sleep 0.5
keys alt+n Tab  # a fixed output file, and into its field
xdotool type --delay 30 'C:\out\result.mid'
keys alt+c  # no completion message
screenshot "$sheet" options-file
xdotool mousemove --window "$sheet" 138 40 click 1  # the third tab, 確認
sleep 0.5
keys alt+v alt+b  # the check before placing, and every rule that keeps the sound
screenshot "$sheet" options-check
keys Return
check "OK closes the options sheet" wait_until_gone "$sheet"

# ---- The about box -----------------------------------------------------------------------

focus "$first_window"
keys F10 Right Down a  # ヘルプ, バージョン情報(&A)
about=$(wait_for_windows 'バージョン情報' 1) || die "the about box did not open"
echo "ok   - ヘルプ > バージョン情報 opens the about box"
screenshot "$about" about-box
focus "$about"
keys Return
check "the about box closes on Enter" wait_until_gone "$about"

# ---- Quitting ----------------------------------------------------------------------------

click_control 1014
keys Escape
check "Esc in the panel quits" wait_for_exit "$first_pid"
check "the work directory is gone after quitting" missing "$temp_directory/velkortmp0"
check "and its lock file" missing "$temp_directory/velkortmp0.lock"
check "the ticked engine boxes are in velkor.ini" \
  equal "$(ini_value mac) $(ini_value delkp) $(ini_value deltext)" "-1 0 0"
check "the boxes left alone stay off in velkor.ini" \
  equal "$(ini_value delcp) $(ini_value delmulti) $(ini_value play) $(ini_value rsflg)" "-1 -1 -1 -1"
check "the fixed output file is in velkor.ini" \
  equal "$(ini_value n) $(ini_value newmiddir)" '0 C:\out\result.mid'
check "the completion message is off in velkor.ini" equal "$(ini_value comp)" 0
check "the check and the preset are on in velkor.ini" \
  equal "$(ini_value verify) $(ini_value best)" "0 0"
check "the path field is stored as smffile" equal "$(ini_value smffile)" 'C:\music\nothing-here*.mid'
check "the window position is stored" equal "$(ini_value xpos) $(ini_value ypos)" "40 30"

if ((failures > 0)); then
  echo "$failures check(s) failed" >&2
  exit 1
fi
echo "all checks passed"
