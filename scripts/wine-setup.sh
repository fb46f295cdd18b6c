#!/usr/bin/env bash
# Sets up a Wine prefix to show the Windows programs as a Japanese Windows does:
#     [WINEPREFIX=DIR] [WINE=LOADER] scripts/wine-setup.sh
# The dialogs ask for the fonts ＭＳ Ｐゴシック, ＭＳ ゴシック and MS UI Gothic, for which IPA P
# Gothic and IPA Gothic (Debian's fonts-ipafont-gothic) stand in; without them the 参照 buttons
# of the options sheet are clipped. The caption buttons are drawn with Wine's Marlett (Debian's
# fonts-wine), which this Wine finds only among the prefix's own fonts; without it they show
# as letters. The prefix is made first if it is not there yet. The tests under Wine set up
# their prefixes with this script too.
set -euo pipefail

wine=${WINE:-$(command -v wine64 || true)}
if [[ -z $wine && -x /usr/lib/wine/wine64 ]]; then
  wine=/usr/lib/wine/wine64  # Debian's wine64 package keeps the loader off the PATH
fi
[[ -n $wine ]] || { echo "$0: wine64 is not installed" >&2; exit 2; }
wineserver=$(dirname "$wine")/wineserver
[[ -x $wineserver ]] || wineserver=$(command -v wineserver)
prefix=${WINEPREFIX:-$HOME/.wine}

if [[ ! -f $prefix/system.reg ]]; then
  "$wine" wineboot -i >/dev/null 2>&1
fi
replacements='HKCU\Software\Wine\Fonts\Replacements'
"$wine" reg add "$replacements" /v 'ＭＳ Ｐゴシック' /d IPAPGothic /f >/dev/null
"$wine" reg add "$replacements" /v 'ＭＳ ゴシック' /d IPAGothic /f >/dev/null
"$wine" reg add "$replacements" /v 'MS UI Gothic' /d IPAPGothic /f >/dev/null
"$wineserver" -w

marlett=/usr/share/wine/fonts/marlett.ttf
if [[ -f $marlett ]]; then
  cp "$marlett" "$prefix/drive_c/windows/Fonts/"
else
  echo "$0: $marlett is missing (Debian's fonts-wine): the caption buttons show as letters" >&2
fi
