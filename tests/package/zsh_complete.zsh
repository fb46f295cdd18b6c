#!/usr/bin/env zsh
# Prints, one a line, what zsh offers when Tab is pressed at the end of LINE, with the
# completion functions of FUNCTION_DIR (and zsh's own) in a fresh interactive zsh.
#
# Usage: zsh_complete.zsh FUNCTION_DIR LINE
zmodload zsh/zpty
zpty velkor_completion zsh -f -i
zpty -w velkor_completion "PROMPT=''; fpath=(${(q)1} \$fpath); autoload -U compinit; compinit -u -D"
# Every match that reaches the list is printed as well, behind a marker; the shell ends
# after the one completion.
zpty -w velkor_completion 'compadd () {
  if [[ ${@[1,(i)(-|--)]} == *-(O|A|D)\ * ]]; then builtin compadd "$@"; return; fi
  local -a found; builtin compadd -A found "$@"
  local m; for m in $found; do print -r -- "MATCH:""$m"; done
  builtin compadd "$@"
}'
zpty -w velkor_completion "bindkey '^I' complete-word; comppostfuncs=(exit)"
zpty -w velkor_completion "$2"$'\t'
local output
while zpty -r velkor_completion output; do print -rn -- "$output"; done |
  tr -d '\r' | grep -a -o 'MATCH:[^"[:space:]]*' | sed 's/^MATCH://' | grep . | sort -u
