#!/usr/bin/env bash
# The bash and zsh completions against the program: they offer exactly the program's rules
# and settings keys, every long option its --help lists, on/off for flags, the backup
# controls, and as paths only MIDI files, LZH archives and directories.
#
# Usage: completion_test.sh VELKOR SOURCE_DIR
set -uo pipefail
velkor=$(realpath "$1")
src=$(realpath "$2")
# shellcheck source=checks.sh
source "$src/tests/package/checks.sh"

# expect NAME EXPECTED ACTUAL: the two word lists must be the same sets.
expect() {
  local want got
  want=$(tr ' ' '\n' <<<"$2" | grep . | sort -u | tr '\n' ' ')
  got=$(tr ' ' '\n' <<<"$3" | grep . | sort -u | tr '\n' ' ')
  if [[ $want == "$got" ]]; then
    pass "$1"
  else
    fail "$1"
    echo "       expected: $want"
    echo "       got:      $got"
  fi
}

# expect_within NAME WORDS ACTUAL: every one of WORDS is among ACTUAL.
expect_within() {
  local word missing=""
  for word in $2; do
    grep -qxF -- "$word" <<<"$(tr ' ' '\n' <<<"$3")" || missing+=" $word"
  done
  if [[ -z $missing ]]; then pass "$1"; else fail "$1: missing$missing"; fi
}

# What the program itself knows: its settings listing (keys under their headings, the rules
# first, under two headings of their own) and the long options of its help.
listing=$(LANG=C "$velkor" --ini="$work/velkor.ini" config) || { echo "velkor config failed"; exit 1; }
rules=$(awk '/^[^ ]/ { inRules = /^Rules/ } inRules && /^  [a-z]/ { print $1 }' <<<"$listing" | tr '\n' ' ')
keys=$(awk '/^  [a-z]/ { print $1 }' <<<"$listing" | tr '\n' ' ')
flags=$(awk '/^  [a-z]/ && ($2 == "on" || $2 == "off") { print $1 }' <<<"$listing" | tr '\n' ' ')
options=$(LANG=C "$velkor" --help | grep -o -- '--[a-z][a-z-]*' | sort -u | tr '\n' ' ')
[[ $(wc -w <<<"$rules") -ge 9 && $(wc -w <<<"$keys") -ge 19 ]] ||
  { echo "cannot read the settings listing:"; echo "$listing"; exit 1; }

mkdir -p "$work/music/sub"
touch "$work/music"/{a.mid,B.MID,c.txt,song.Kar,x.lzh,notes}
cd "$work/music" || exit 1

# ---- bash: the words as bash splits them ("--on=x" is --on, = and x) -------------------
# shellcheck source=/dev/null
source "$src/completions/velkor.bash"
bash_complete() {
  COMP_WORDS=("$@")
  COMP_CWORD=$(($# - 1))
  COMPREPLY=()
  _velkor
  printf '%s\n' "${COMPREPLY[@]}"
}
expect "bash: --on= offers the program's rules" "$rules" "$(bash_complete velkor --on = '')"
expect "bash: a rule list goes on after its comma" \
  "delcp,delkp delcp,dellyrics delcp,delmulti delcp,delnoteoff delcp,deltext" \
  "$(bash_complete velkor --on = delcp,del)"
expect "bash: config offers the program's keys" "$keys" "$(bash_complete velkor config '')"
expect "bash: config after --ini offers them too" "$keys" \
  "$(bash_complete velkor --ini x.ini config '')"
for key in $flags; do
  expect "bash: config $key offers on and off" "on off" "$(bash_complete velkor config "$key" '')"
done
expect "bash: --backup= offers the controls" "none off numbered t existing nil simple never" \
  "$(bash_complete velkor --backup = '')"
expect_within "bash: every long option of --help is offered" "$options" \
  "$(bash_complete velkor -- | sed 's/=$//')"
expect "bash: paths are MIDI files, archives and directories" "a.mid B.MID song.Kar x.lzh sub config" \
  "$(bash_complete velkor '')"
expect "bash: after a path no command is offered" "a.mid B.MID song.Kar x.lzh sub" \
  "$(bash_complete velkor a.mid '')"

# ---- zsh: a real interactive zsh with the completion function on its fpath -------------
mkdir -p "$work/zsh"
cp "$src/completions/_velkor" "$work/zsh/"
check "zsh: the completion parses" zsh -n "$work/zsh/_velkor"
zsh_complete() {
  timeout 30 zsh "$src/tests/package/zsh_complete.zsh" "$work/zsh" "$1"
}
expect "zsh: --on= offers the program's rules" "$rules" "$(zsh_complete 'velkor --on=')"
expect "zsh: config offers the program's keys" "$keys" "$(zsh_complete 'velkor config ')"
expect "zsh: a flag is offered on and off" "on off" "$(zsh_complete 'velkor config delmulti ')"
expect "zsh: --backup= offers the controls" "none off numbered t existing nil simple never" \
  "$(zsh_complete 'velkor --backup=')"
expect_within "zsh: every long option of --help is offered" "$options" \
  "$(zsh_complete 'velkor --' | sed 's/=$//')"
expect "zsh: paths are MIDI files, archives and directories" "a.mid B.MID song.Kar x.lzh sub" \
  "$(zsh_complete 'velkor a.mid ')"
finish
