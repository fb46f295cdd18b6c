"""Makes Standard MIDI Files smaller without changing how they sound.

>>> import velkor
>>> result = velkor.shrink(open("song.mid", "rb").read(), best=True, verify=True)
>>> result.data            # the smaller file's bytes
>>> result.report.savings  # what each kind of saving brought

With no rules named, a conversion applies the rules of the velkor command with
no settings file. Conversions release the interpreter's lock, so a thread pool
converts files side by side.
"""

from __future__ import annotations

import os
from typing import Iterable, Optional, Union

from ._velkor import Error, Report, Result, Saving, __version__
from . import _velkor

__all__ = ["Difference", "Error", "Report", "Result", "Saving", "compare", "shrink",
           "shrink_file", "__version__"]

Path = Union[str, "os.PathLike[str]"]
Bytes = Union[bytes, bytearray, memoryview]


class Difference(str):
    """Where compare() found two files to differ first, as text ("track 1, tick 480:
    ...").

    track is the track chunk counted from 0 and tick the absolute tick in that
    track, each None where it does not apply (a difference of the file as a
    whole has neither).
    """

    track: Optional[int]
    tick: Optional[int]

    def __new__(cls, text: str, track: Optional[int] = None,
                tick: Optional[int] = None) -> "Difference":
        difference = super().__new__(cls, text)
        difference.track = track
        difference.tick = tick
        return difference

    def __reduce__(self):
        return (Difference, (str(self), self.track, self.tick))


def shrink(data: Bytes, *, rules: Iterable[str] = (), best: bool = False,
           verify: bool = False) -> Result:
    """Converts a Standard MIDI File held in memory and returns a Result.

    data is the file's bytes. rules names the rules to switch on, as in
    velkor.ini ("delcp", "delkp", "innoteoff", "p", "delmulti", "deltext",
    "useuex", "delnoteoff", "mac", "dellyrics", "rscc"); best adds every rule that keeps the sound
    exactly (velkor --best); verify checks that the result is the same music
    before it is returned. Raises velkor.Error when data is not a Standard MIDI
    File or the check fails, ValueError for an unknown rule.
    """
    return _velkor.shrink(data, rules=list(rules), best=best, verify=verify)


def shrink_file(src: Path, dst: Path, *, rules: Iterable[str] = (), best: bool = False,
                verify: bool = False) -> Report:
    """Converts the file src into the file dst and returns its Report.

    dst may be src: the result is written beside it and renamed into place, so
    the file is never left half-written. The options are those of shrink().
    """
    return _velkor.shrink_file(os.fspath(src), os.fspath(dst), rules=list(rules), best=best,
                               verify=verify)


def compare(a: Union[Bytes, Path], b: Union[Bytes, Path], *, rules: Iterable[str] = (),
            best: bool = False) -> Optional[Difference]:
    """Checks that b is the same music as a, under the rules that made b from a.

    a and b are both bytes or both paths. Returns None when they are the same
    music, else a Difference: where they first differ, as text ("track 1, tick
    480: ...") with its track and tick. Raises velkor.Error when either cannot
    be read; its track and tick say from where on, when the library tells.
    """
    def side(x: Union[Bytes, Path]) -> Union[bytes, str]:
        return bytes(x) if isinstance(x, (bytes, bytearray, memoryview)) else os.fspath(x)

    found = _velkor.compare(side(a), side(b), rules=list(rules), best=best)
    return None if found is None else Difference(*found)
