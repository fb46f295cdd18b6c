#!/usr/bin/env bash
# Every message the command line and the page can show has its translation in each catalog, and no
# catalog keeps a translation of a message the program no longer has. The messages are
# collected from the sources with xgettext, as a translator would get them.
#
# Usage: catalog_coverage.sh SOURCE_DIR
set -euo pipefail
src=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

sources=()
for folder in cli job settings lib verify; do
  sources+=("$src/$folder"/*.cpp)
done
xgettext --from-code=UTF-8 --language=C++ --keyword=_ --keyword=N_ --package-name=velkor \
  --output="$work/velkor.pot" "${sources[@]}"
# The page in the browser speaks from the same catalog.
xgettext --from-code=UTF-8 --language=JavaScript --keyword=_ --keyword=N_ --keyword=ngettext:1,2 \
  --join-existing --output="$work/velkor.pot" "$src"/web/page/src/*.js

# The entries of a catalog, the header not counted; msgattrib writes no file when it has none.
entries() {
  local lines=0
  [[ -f $1 ]] && lines=$(grep -c '^\(#~ \)\?msgid ' "$1" || true)
  echo $((lines > 0 ? lines - 1 : 0))
}

status=0
while read -r language; do
  [[ -z $language || $language == \#* ]] && continue
  catalog="$src/po/$language.po"
  rm -f "$work"/{untranslated,fuzzy,obsolete}.po
  complete=1
  msgmerge --quiet --no-fuzzy-matching --output-file="$work/$language.po" "$catalog" "$work/velkor.pot"
  msgattrib --untranslated --no-obsolete --output-file="$work/untranslated.po" "$work/$language.po"
  msgattrib --only-fuzzy --no-obsolete --output-file="$work/fuzzy.po" "$work/$language.po"
  msgattrib --only-obsolete --output-file="$work/obsolete.po" "$work/$language.po"
  for kind in untranslated fuzzy obsolete; do
    count=$(entries "$work/$kind.po")
    if ((count > 0)); then
      echo "$catalog: $count $kind message(s):"
      sed '1,/^$/d' "$work/$kind.po"  # the entries without the header
      complete=0
      status=1
    fi
  done
  if ((complete)); then
    echo "$catalog: all $(entries "$work/velkor.pot") messages translated"
  fi
done <"$src/po/LINGUAS"
exit "$status"
