import array
import mmap
import os
from typing import Any, Final, Iterator, Literal, NamedTuple, Optional, Tuple, Union

# What the listing calls read raw bytes from: any object with the buffer
# protocol; these are the usual ones.
_Buffer = Union[bytes, bytearray, memoryview, array.array[Any], mmap.mmap]

DEFAULT_ADDRESS: Final[int]
__version__: Final[str]

class Record(NamedTuple):
    address: int
    bytes: str
    text: str
    length: int
    remark: str

def disasm(hex: Union[str, _Buffer], address: int = ..., *, threads: int = ...) -> str: ...
def disasm_bytes(code: _Buffer, address: int = ..., *, threads: int = ...) -> str: ...
def records(code: Union[str, _Buffer], address: int = ...) -> Iterator[Record]: ...

class Symbol(NamedTuple):
    name: str
    address: int
    size: int

class Section:
    __slots__ = ("name", "index", "address", "size", "offset", "flags", "is_code", "code",
                 "symbols")
    name: str
    index: int
    address: int
    size: int
    offset: int
    flags: str
    is_code: bool
    code: memoryview
    symbols: Tuple[Symbol, ...]
    def __init__(self, name: str, index: int, address: int, size: int, offset: int,
                 flags: str, is_code: bool, code: memoryview,
                 symbols: Tuple[Symbol, ...]) -> None: ...

FileStatus = Literal["executable", "bytes", "refused"]

class File(NamedTuple):
    status: FileStatus
    error: str
    kind: str
    entry: int
    sections: Tuple[Section, ...]
    code_sections: Tuple[Section, ...]

class FileError(ValueError):
    status: Literal["bytes", "refused"]
    def __init__(self, message: str, status: Literal["bytes", "refused"]) -> None: ...

_PathOrData = Union[str, os.PathLike[str], _Buffer]

def open_file(path_or_bytes: _PathOrData, *, name: Optional[str] = ...) -> File: ...
def sections(path_or_bytes: _PathOrData, *, name: Optional[str] = ...) -> Tuple[Section, ...]: ...
