import array
import builtins
import enum
import mmap
import os
from typing import Any, Final, Iterator, Literal, NamedTuple, Optional, Tuple, Union, final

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

class Memory(NamedTuple):
    segment: Optional[str]
    base: Optional[str]
    index: Optional[str]  # type: ignore[assignment]  # the register, not tuple.index
    scale: int
    displacement: int
    displacement_size: int
    address_size: int

OperandKind = Literal["register", "memory", "immediate", "target", "far"]

class Operand(NamedTuple):
    kind: OperandKind
    size: int
    reg: Optional[str]
    imm: Optional[int]
    mem: Optional[Memory]
    selector: Optional[int]
    offset: Optional[int]

class Status(enum.IntFlag):
    INVALID = 1
    PREFIX = 2
    TRUNCATED = 4

Flow = Literal["next", "jump", "branch", "call", "jump_indirect", "call_indirect", "return",
               "interrupt", "stop"]

MNEMONICS: Tuple[str, ...]
FLOWS: Tuple[Flow, ...]
REGISTERS: Tuple[Optional[str], ...]

@final
class Instruction:
    @property
    def address(self) -> int: ...
    @property
    def length(self) -> int: ...
    @property
    def bytes(self) -> builtins.bytes: ...
    @property
    def text(self) -> str: ...
    @property
    def remark(self) -> str: ...
    @property
    def hex(self) -> str: ...
    @property
    def mnemonic(self) -> str: ...
    @property
    def mnemonic_id(self) -> int: ...
    @property
    def flow(self) -> Flow: ...
    @property
    def target(self) -> Optional[int]: ...
    @property
    def operands(self) -> Tuple[Operand, ...]: ...
    @property
    def status(self) -> Status: ...
    @property
    def isa(self) -> Literal["classic"]: ...
    @property
    def prefix_count(self) -> int: ...
    @property
    def prefixes(self) -> builtins.bytes: ...
    @property
    def record(self) -> Record: ...

def instructions(code: _Buffer, address: int = ..., *,
                 isa: Literal["classic"] = ...) -> Iterator[Instruction]: ...

TextForm = Literal["none", "hex", "string", "array", "db", "objdump", "xxd", "hexdump", "od",
                   "words"]
TextProblem = Literal["ok", "empty", "no_hex", "stray", "odd_digits", "skipped_zeros",
                      "squeezed", "not_a_byte", "long_escape", "unread_line", "unterminated",
                      "word_order"]

class TextReading(NamedTuple):
    bytes: builtins.bytes
    form: TextForm
    form_name: str
    lines: int
    problem: TextProblem
    problem_name: str
    problems: int
    offset: int
    length: int
    message: str
    @property
    def listable(self) -> bool: ...

def read_text(text: Union[str, _Buffer]) -> TextReading: ...
