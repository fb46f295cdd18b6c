#!/usr/bin/env bash
# The manual page: formats without a warning (groff -ww, man -l --warnings), and covers every
# long option the program's --help lists, every rule and settings key it knows, and every
# exit status.
#
# Usage: manual_page_test.sh VELKOR MANUAL_PAGE
set -uo pipefail
velkor=$1
page=$2
# shellcheck source=checks.sh
source "$(dirname "${BASH_SOURCE[0]}")/checks.sh"

warnings=$(groff -man -ww -z "$page" 2>&1)
[[ -z $warnings ]] && pass "groff -ww formats it without a warning" || fail "groff -ww: $warnings"
warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l "$page" 2>&1 >/dev/null)
[[ -z $warnings ]] && pass "man -l shows it without a warning" || fail "man -l: $warnings"

# The page's words with its escapes and font changes taken out.
text=$(sed -e 's/\\-/-/g' -e 's/\\f[BIRP]//g' -e 's/\\c$//' "$page")
listing=$(LANG=C "$velkor" --ini="$work/velkor.ini" config)
missing=""
for option in $(LANG=C "$velkor" --help | grep -o -- '--[a-z][a-z-]*' | sort -u); do
  grep -qe "$option\\b" <<<"$text" || missing+=" $option"
done
for key in $(awk '/^  [a-z]/ { print $1 }' <<<"$listing"); do
  grep -qwe "$key" <<<"$(grep -e '^\.B' <<<"$text")" || missing+=" $key"
done
for section in OPTIONS RULES SETTINGS "EXIT STATUS" ENVIRONMENT FILES; do
  grep -qx "\\.SH \"\\?$section\"\\?" <<<"$text" || missing+=" section:$section"
done
for status in 0 1 2 128+; do
  grep -qx "\\.BI\\? $status.*" <<<"$text" || missing+=" exit:$status"
done
[[ -z $missing ]] && pass "it covers every option, rule, setting and exit status" ||
  fail "not in the manual page:$missing"
finish
