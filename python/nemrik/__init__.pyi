import array
import mmap
from typing import Any, Final, Iterator, NamedTuple, Union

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
