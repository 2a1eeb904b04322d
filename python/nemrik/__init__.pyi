from typing import Final, Iterator, NamedTuple, Union

# What the listing calls read: anything with the buffer protocol.
_Buffer = Union[bytes, bytearray, memoryview]

DEFAULT_ADDRESS: Final[int]
__version__: Final[str]

class Record(NamedTuple):
    address: int
    bytes: str
    text: str
    length: int
    remark: str

def disasm(hex: Union[str, _Buffer], address: int = ...) -> str: ...
def disasm_bytes(code: _Buffer, address: int = ...) -> str: ...
def records(code: Union[str, _Buffer], address: int = ...) -> Iterator[Record]: ...
