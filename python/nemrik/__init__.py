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
"""

from typing import Iterator, NamedTuple, Union

from . import _nemrik

__all__ = ["DEFAULT_ADDRESS", "Record", "disasm", "disasm_bytes", "records", "__version__"]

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
