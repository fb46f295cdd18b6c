"""The compiled part of velkor; use the functions of the package itself."""

from typing import Dict, List, Optional, Tuple, Union

__version__: str

class Error(Exception):
    """A conversion or a comparison failed."""
    code: int
    track: Optional[int]
    tick: Optional[int]

class Saving:
    """What one kind of saving brought."""
    @property
    def bytes(self) -> int: ...
    @property
    def events(self) -> int: ...

class Report:
    """What a conversion saved, by kind; reports add up with + and sum()."""
    def __init__(self) -> None: ...
    @property
    def bytes_before(self) -> int: ...
    @property
    def bytes_after(self) -> int: ...
    @property
    def savings(self) -> Dict[str, Saving]: ...
    def __add__(self, other: Report) -> Report: ...
    def __radd__(self, other: int) -> Report: ...

class Result:
    """The bytes of a conversion and its report."""
    @property
    def data(self) -> bytes: ...
    @property
    def report(self) -> Report: ...

def shrink(data: Union[bytes, bytearray, memoryview], *, rules: List[str] = ..., best: bool = ...,
           verify: bool = ...) -> Result: ...
def shrink_file(src: str, dst: str, *, rules: List[str] = ..., best: bool = ...,
                verify: bool = ...) -> Report: ...
def compare(a: Union[bytes, str], b: Union[bytes, str], *, rules: List[str] = ...,
            best: bool = ...) -> Optional[Tuple[str, Optional[int], Optional[int]]]: ...
