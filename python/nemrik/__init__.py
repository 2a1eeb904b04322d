"""Nemrik: an exact, fast disassembler for 32-bit x86 machine code.

A listing is one str with a record per instruction, ``ADDRESS|BYTES|TEXT|LENGTH|REMARK#``:
the address as eight upper-case hex digits, the instruction's bytes in hex
(prefixes written ``66:``), the instruction in Intel syntax, its length in
decimal and a remark, usually empty. Bytes that form no instruction still give
a record, and the listing goes on after them.

>>> import nemrik
>>> nemrik.disasm("558BEC")
'00401000|55|push ebp|1|#00401001|8BEC|mov ebp, esp|2|#'
>>> nemrik.disasm_bytes(b"\\x55\\x8b\\xec", address=0x1000)
'00001000|55|push ebp|1|#00001001|8BEC|mov ebp, esp|2|#'
>>> [r.text for r in nemrik.records(b"\\x55\\x8b\\xec")]
['push ebp', 'mov ebp, esp']

The listing calls release the GIL while they work, so threads list different
inputs in parallel; with threads=N (0: every processor) disasm and
disasm_bytes list one large input on N threads of the library's own.

Executable files (32-bit x86 ELF and PE32) are read as the tool reads them:

>>> for s in nemrik.sections("/lib32/libc.so.6"):     # doctest: +SKIP
...     print(s.name, hex(s.address), len(s.code), len(s.symbols))
.plt 0x22000 320 0
.text 0x22150 1537209 2449
"""

import enum
import os
from typing import Iterator, Literal, NamedTuple, Optional, Tuple, Union

from . import _nemrik

__all__ = ["DEFAULT_ADDRESS", "FLOWS", "File", "FileError", "FileStatus", "Flow", "Instruction",
           "MNEMONICS", "Memory", "Operand", "OperandKind", "REGISTERS", "Record", "Section", "Status", "Symbol", "TextForm",
           "TextProblem", "TextReading", "disasm", "disasm_bytes", "instructions", "open_file",
           "read_text", "records", "sections", "__version__"]

#: The address of the first record unless a call names another.
DEFAULT_ADDRESS: int = _nemrik.DEFAULT_ADDRESS
#: The version of the library the package is built on.
__version__: str = _nemrik.VERSION

disasm = _nemrik.disasm
disasm_bytes = _nemrik.disasm_bytes


class Record(NamedTuple):
    """One instruction of a listing: its five fields, the numbers as int."""

    address: int
    bytes: str
    text: str
    length: int
    remark: str



def _words(*words: str):
    """The type of one of the words (a union of literals, as the stubs have it)."""
    return Union[tuple(Literal[w] for w in words)]  # type: ignore[valid-type]


#: The words of Instruction.flow, Operand.kind and File.status.
Flow = _words("next", "jump", "branch", "call", "jump_indirect", "call_indirect", "return",
              "interrupt", "stop")
OperandKind = _words("register", "memory", "immediate", "target", "far")
FileStatus = _words("executable", "bytes", "refused")


class Memory(NamedTuple):
    """A memory operand: registers by name (None where absent)."""

    segment: Optional[str]  #: the segment register the text names
    base: Optional[str]
    index: Optional[str]
    scale: int  #: 1, 2, 4 or 8 (1 without an index)
    displacement: int  #: as the text shows it, sign included
    displacement_size: int  #: its bytes in the encoding: 0, 1, 2 or 4
    address_size: int  #: 2 or 4, the width of the address


class Operand(NamedTuple):
    """An operand. kind is "register" (reg), "memory" (mem), "immediate"
    (imm, as the text shows it: push 6A FB is -5), "target" (imm, a branch
    target, also the instruction's target) or "far" (selector and offset)."""

    kind: OperandKind
    size: int  #: the bytes it holds; 0 where the text names none
    reg: Optional[str]
    imm: Optional[int]
    mem: Optional[Memory]
    selector: Optional[int]
    offset: Optional[int]


class Status(enum.IntFlag):
    """What an instruction is besides valid (Status(0))."""

    INVALID = 1  #: "???" or a remark such as "Invalid Instruction"
    PREFIX = 2  #: a record of prefixes alone (repeated or unusable)
    TRUNCATED = 4  #: bytes past the input were read as 00


#: The names of the mnemonic ids ("???" is 0), the flow kinds and the
#: register ids (None for 0, no register), as Instruction gives them.
MNEMONICS: Tuple[str, ...] = _nemrik.MNEMONICS
FLOWS: Tuple[Flow, ...] = _nemrik.FLOWS
REGISTERS: Tuple[Optional[str], ...] = _nemrik.REGISTERS
#: One decoded instruction (made by instructions(); see its attributes).
Instruction = _nemrik.Instruction
_nemrik.register_types(Record, Operand, Memory, Status)

_ISAS = ("classic",)


def instructions(code: Union[bytes, bytearray, memoryview], address: int = DEFAULT_ADDRESS, *,
                 isa: str = "classic") -> Iterator["Instruction"]:
    """The instructions of raw bytes (any bytes-like object), decoded one at
    a time as the iterator advances: the same walk as records(), each an
    Instruction with address, length, bytes, text, remark, mnemonic, flow,
    target, operands, status and isa. The bytes' object stays exported until
    the iterator ends or is dropped. isa names the instruction set to decode
    in; this version has one, "classic" (the listing's own)."""
    if isa not in _ISAS:
        raise ValueError(f"isa must be one of {', '.join(map(repr, _ISAS))} (the instruction "
                         f"sets of this version), not {isa!r}")
    return _nemrik.instructions(code, address)


def records(
    code: Union[str, bytes, bytearray, memoryview], address: int = DEFAULT_ADDRESS
) -> Iterator[Record]:
    """The records of raw bytes (a bytes-like object) or of a str of hex.

    Raw bytes are decoded one instruction at a time as the iterator advances,
    and their object stays exported (a bytearray cannot be resized) until the
    iterator ends or is dropped. A str is read as disasm reads it and listed
    at once. The arguments are checked at the call, not at the first record.
    """
    return _nemrik.records(code, address, Record)


class Symbol(NamedTuple):
    """A function that starts in a code section: an ELF .symtab or .dynsym
    function, a PE export, a PE COFF function symbol or the PE entry point
    (named "entry")."""

    name: str
    address: int
    #: Its size in bytes when the file says (ELF), else 0.
    size: int


class Section:
    """A section of an executable file (an ELF file without section headers:
    an executable segment, named "segment0", "segment1"...)."""

    __slots__ = ("name", "index", "address", "size", "offset", "flags", "is_code", "code",
                 "symbols")

    def __init__(self, name: str, index: int, address: int, size: int, offset: int,
                 flags: str, is_code: bool, code: memoryview, symbols: Tuple[Symbol, ...]):
        self.name = name  #: control characters written "?"
        self.index = index  #: its position in the file's own section table
        self.address = address  #: where the loader puts it (PE: image base + RVA)
        self.size = size  #: its size in memory
        self.offset = offset  #: the file offset of its bytes
        self.flags = flags  #: its flags in words, as the tool's --list-sections shows them
        self.is_code = is_code  #: it holds instructions: the tool lists it
        self.code = code  #: its bytes in the file (at most size): a read-only view, no copy
        self.symbols = symbols  #: the functions that start in it, by address

    def __repr__(self) -> str:
        return (f"Section({self.name!r}, address=0x{self.address:08X}, size={self.size}, "
                f"flags={self.flags!r}, {len(self.symbols)} symbols)")


class File(NamedTuple):
    """What an executable file holds.

    status is "executable" (a 32-bit x86 ELF file or PE32 file, read),
    "bytes" (neither ELF nor PE: no sections) or "refused" (an ELF or PE file
    of another machine, or a broken one; error says which, in the tool's
    words)."""

    status: FileStatus
    error: str
    #: "ELF executable", "ELF shared object", "PE32 DLL"...; "" unless read.
    kind: str
    #: The entry point's address; 0 when it has none.
    entry: int
    #: Every section, in the order of the file's table.
    sections: Tuple[Section, ...]
    #: The code sections, as the tool lists them (by address).
    code_sections: Tuple[Section, ...]


class FileError(ValueError):
    """A file that sections() cannot read: neither an ELF nor a PE file
    (status "bytes"), or one of another machine or a broken one ("refused")."""

    def __init__(self, message: str, status: str):
        super().__init__(message)
        self.status = status


_STATUS: Tuple[FileStatus, ...] = ("executable", "bytes", "refused")
_Data = Union[bytes, bytearray, memoryview]


def _read(path_or_bytes, name: Optional[str]) -> Tuple[File, str]:
    """The file and the name it goes by."""
    if name is not None and not isinstance(name, str):
        raise TypeError(f"name must be a str, not {type(name).__name__}")
    if isinstance(path_or_bytes, (str, os.PathLike)):
        path = os.fsdecode(os.fspath(path_or_bytes))
        with open(path, "rb") as f:
            data: object = f.read()
        name = path if name is None else name
    else:
        try:
            memoryview(path_or_bytes)
        except TypeError:
            raise TypeError("expected a path (str or os.PathLike) or the file's bytes (a "
                            f"bytes-like object), not {type(path_or_bytes).__name__}") from None
        data = path_or_bytes
        name = "the file" if name is None else name
    status, error, kind, entry, table, code = _nemrik.read_file(data, name)
    view = memoryview(data).cast("B").toreadonly()
    found = tuple(
        Section(sname, index, address, size, offset, flags, is_code,
                view[start:start + file_size], tuple(Symbol._make(y) for y in symbols))
        for sname, index, address, size, offset, file_size, flags, is_code, start, symbols
        in table)
    return File(_STATUS[status], error, kind, entry, found, tuple(found[i] for i in code)), name


def open_file(path_or_bytes: Union[str, "os.PathLike[str]", _Data], *,
              name: Optional[str] = None) -> File:
    """Reads an executable file from a path or from its bytes (any bytes-like
    object, read in place) as the tool reads it with -f. Never raises for
    what the file holds (see File.status); an unreadable path raises OSError.
    name is the file's name in the error text (default: the path, or "the
    file"). The sections' code views keep the bytes alive (a bytearray
    cannot be resized meanwhile)."""
    return _read(path_or_bytes, name)[0]


def sections(path_or_bytes: Union[str, "os.PathLike[str]", _Data], *,
             name: Optional[str] = None) -> Tuple[Section, ...]:
    """The code sections of a 32-bit x86 ELF or PE32 file, in the order the
    tool lists them, each with its name, address, code (a memoryview of its
    bytes) and symbols. Raises FileError for any other file (a message that
    says what it is or what is wrong), OSError for an unreadable path."""
    f, who = _read(path_or_bytes, name)
    if f.status == "bytes":
        raise FileError(f"{who} is not an ELF or PE file", "bytes")
    if f.status == "refused":
        raise FileError(f.error, "refused")
    return f.code_sections


#: The forms read_text knows, and what may be wrong with a text.
TextForm = _words("none", "hex", "string", "array", "db", "objdump", "xxd", "hexdump", "od",
                  "words")
TextProblem = _words("ok", "empty", "no_hex", "stray", "odd_digits", "skipped_zeros",
                     "squeezed", "not_a_byte", "long_escape", "unread_line", "unterminated",
                     "word_order")
_FORMS: Tuple[TextForm, ...] = ("none", "hex", "string", "array", "db", "objdump", "xxd",
                                "hexdump", "od", "words")
_PROBLEMS: Tuple[TextProblem, ...] = (
    "ok", "empty", "no_hex", "stray", "odd_digits", "skipped_zeros", "squeezed", "not_a_byte",
    "long_escape", "unread_line", "unterminated", "word_order")


class TextReading(NamedTuple):
    """The bytes of a pasted text and how they were read (see read_text)."""

    bytes: bytes
    #: "hex", "string", "array", "db", "objdump", "xxd", "hexdump", "od",
    #: "words"; "none" for an empty text or one without a hex digit.
    form: TextForm
    #: The form in words: "objdump -d output"...; "" for "none".
    form_name: str
    #: The lines of the text that gave bytes.
    lines: int
    #: The first piece left out or in doubt: "ok" when there is none.
    problem: TextProblem
    #: It in a few words; "" for "ok".
    problem_name: str
    #: How many pieces were left out or are in doubt.
    problems: int
    #: Where the first such piece starts and its length: characters of a
    #: str, bytes of anything else.
    offset: int
    length: int
    #: The reading in one sentence, for the user: "Read as objdump -d
    #: output: 23 lines, 71 bytes", "Nothing to list: the text is empty".
    message: str

    @property
    def listable(self) -> bool:
        """Whether there is something to list: neither "empty" nor "no_hex"
        (any other problem is the caller's choice)."""
        return self.form != "none"


def read_text(text: Union[str, _Data]) -> TextReading:
    """Reads machine code as people paste it: hex in any notation, C and
    Python string literals, arrays of numbers, db lines, objdump -d output,
    xxd, hexdump -C and od dumps. Offsets, addresses, mnemonics and ASCII
    columns are dropped; what cannot be read cleanly is left out and reported
    (problem, offset, message), never read shifted. A str is read as UTF-8;
    bytes-like objects as they are. List the bytes with disasm_bytes."""
    if not isinstance(text, str):
        try:
            memoryview(text)
        except TypeError:
            raise TypeError("read_text() expected the text as a str or a bytes-like object, "
                            f"not {type(text).__name__}") from None
    code, form, problem, lines, problems, offset, length, message = _nemrik.read_text(text)
    return TextReading(code, _FORMS[form], _nemrik.TEXT_FORM_NAMES[form], lines,
                       _PROBLEMS[problem], _nemrik.TEXT_PROBLEM_NAMES[problem], problems,
                       offset, length, message)
