"""The listing calls and the records: vectors, the kinds of input, errors."""

import array
import importlib.metadata
import mmap
import pickle
import subprocess
import sys

import pytest

import nemrik
from conftest import VECTOR_FILES, header_define, joined, load_vectors, random_code

# Code above the size from which the GIL is released, and below it.
LARGE = random_code(1, 5000)
SMALL = bytes.fromhex("558BEC83EC10C745FC00000000F3A566AD0F1F4400C3")


@pytest.mark.parametrize("path", VECTOR_FILES, ids=lambda p: p.name)
def test_vectors(path):
    """Every vector, through every road that takes its input."""
    failures = []
    for v in load_vectors(path):
        got = {
            "disasm(str)": nemrik.disasm(v.hex, v.address),
            "disasm(bytes)": nemrik.disasm(v.hex.encode(), address=v.address),
            "records(str)": joined(nemrik.records(v.hex, v.address)),
        }
        if len(v.hex) % 2 == 0:
            code = bytes.fromhex(v.hex)
            got["disasm_bytes"] = nemrik.disasm_bytes(code, v.address)
            got["records(bytes)"] = joined(nemrik.records(code, address=v.address))
        failures += [f"{v.where} {road}: {out!r} != {v.expected!r}"
                     for road, out in got.items() if out != v.expected]
    assert load_vectors(path), f"{path.name} holds no vectors"
    assert not failures, "\n".join(failures[:20])


BUFFERS = {
    "bytes": bytes,
    "bytearray": bytearray,
    "memoryview": memoryview,
    "memoryview slice": lambda b: memoryview(b"\xcc\xcc" + b + b"\xcc")[2:-1],
    "array": lambda b: array.array("B", b),
}


@pytest.mark.parametrize("code", [b"", SMALL, LARGE], ids=["empty", "small", "large"])
@pytest.mark.parametrize("kind", BUFFERS)
def test_buffer_kinds(kind, code):
    expected = nemrik.disasm(code.hex())
    obj = BUFFERS[kind](code)
    assert nemrik.disasm_bytes(obj) == expected
    assert joined(nemrik.records(obj)) == expected
    # Hex text in a buffer.
    assert nemrik.disasm(BUFFERS[kind](code.hex().encode())) == expected


def test_mmap(tmp_path):
    path = tmp_path / "code.bin"
    path.write_bytes(LARGE)
    with open(path, "rb") as f, mmap.mmap(f.fileno(), 0, access=mmap.ACCESS_READ) as m:
        assert nemrik.disasm_bytes(m, 0x1000) == nemrik.disasm(LARGE.hex(), 0x1000)


@pytest.mark.parametrize("text, same_as", [
    ("558bec", "558BEC"),                 # either case
    ("5590\x00C3", "5590"),               # the text ends at a NUL
    ("\u00e955", "\u00e955".encode()),    # a str is read as its UTF-8 bytes
])
def test_hex_text(text, same_as):
    assert nemrik.disasm(text) == nemrik.disasm(same_as)


@pytest.mark.parametrize("text", [
    "", "5", "558", "55 8B EC", "0x55,0x8B", "-1C3", "1G2H", "\u00e955C3", "0F", "F3",
])
def test_records_of_any_text(text):
    """Texts the decoder reads its own way: the records are still the listing's."""
    assert joined(nemrik.records(text)) == nemrik.disasm(text)


@pytest.mark.parametrize("address", [0, 0x401000, 0xFFFFFFF0, 0xFFFFFFFF])
def test_records_across_addresses(address):
    """Addresses run on modulo 2**32 through both roads alike."""
    code = random_code(address, 300)
    expected = nemrik.disasm_bytes(code, address)
    assert expected.startswith(f"{address:08X}|")
    assert joined(nemrik.records(code, address)) == expected
    assert joined(nemrik.records(code.hex(), address)) == expected


def test_record_shape():
    for r in (next(nemrik.records(SMALL)), next(nemrik.records(SMALL.hex()))):
        assert type(r) is nemrik.Record
        assert r == (0x401000, "55", "push ebp", 1, "")
        assert r._asdict() == {"address": 0x401000, "bytes": "55", "text": "push ebp",
                               "length": 1, "remark": ""}
        copy = pickle.loads(pickle.dumps(r))  # as it comes back from another process
        assert type(copy) is nemrik.Record and copy == r


def test_records_release_the_buffer():
    """A bytearray is locked while its records are walked, and free after."""
    code = bytearray(SMALL)
    walk = nemrik.records(code)
    next(walk)
    with pytest.raises(BufferError):
        code.append(0x90)
    list(walk)
    code.append(0x90)  # exhausted: released
    walk = nemrik.records(code)
    next(walk)
    del walk
    code.append(0x90)  # dropped: released


def test_address_default_and_limits():
    assert nemrik.DEFAULT_ADDRESS == int(header_define("NEMRIK_DEFAULT_ADDRESS").rstrip("uU"), 16)
    assert nemrik.disasm("C3") == nemrik.disasm("C3", nemrik.DEFAULT_ADDRESS)

    class Index:
        def __index__(self):
            return 0x1234

    assert nemrik.disasm_bytes(b"\xc3", Index()).startswith("00001234|")
    assert nemrik.disasm_bytes(b"\xc3", 2**32 - 1).startswith("FFFFFFFF|")
    assert nemrik.disasm_bytes(b"\xc3", 0).startswith("00000000|")


CALLS = {
    "disasm": lambda code, *a: nemrik.disasm(code, *a),
    "disasm_bytes": lambda code, *a: nemrik.disasm_bytes(code, *a),
    # Not iterated: the arguments are checked at the call.
    "records": lambda code, *a: nemrik.records(code, *a),
}


@pytest.mark.parametrize("call, code, error, message", [
    ("disasm", 0x55, TypeError, r"'hex' must be str or a bytes-like object, not int"),
    ("disasm", None, TypeError, r"not NoneType"),
    ("disasm", ["55"], TypeError, r"not list"),
    ("disasm_bytes", "55", TypeError, r"'code' must be a bytes-like object.*, not str"),
    ("disasm_bytes", [0x55], TypeError, r"not list"),
    ("records", 1.5, TypeError, r"'code' must be a bytes-like object or a str of hex, not float"),
    ("records", None, TypeError, r"not NoneType"),
    ("disasm_bytes", memoryview(b"\x90\xc3" * 4)[::2], BufferError, r"contiguous"),
    ("disasm", "\ud800", UnicodeEncodeError, r"surrogate"),
])
def test_wrong_code(call, code, error, message):
    with pytest.raises(error, match=message):
        CALLS[call](code)


@pytest.mark.parametrize("call", CALLS)
@pytest.mark.parametrize("address, error, message", [
    (-1, ValueError, r"address must be in 0\.\.0xFFFFFFFF .*, not -1"),
    (2**32, ValueError, r"not 4294967296"),
    (2**64, ValueError, r"0\.\.0xFFFFFFFF"),
    (-(2**70), ValueError, r"0\.\.0xFFFFFFFF"),
    ("401000", TypeError, r"address must be an int, not str"),
    (4198400.0, TypeError, r"not float"),
    (None, TypeError, r"not NoneType"),
])
def test_wrong_address(call, address, error, message):
    code = "C3" if call == "disasm" else b"\xc3"
    with pytest.raises(error, match=message):
        CALLS[call](code, address)


@pytest.mark.parametrize("call", ["disasm", "disasm_bytes"])
@pytest.mark.parametrize("threads, error, message", [
    (-1, ValueError, r"threads must be in 0\.\.1024 .*, not -1"),
    (1025, ValueError, r"not 1025"),
    (2**64, ValueError, r"0\.\.1024"),
    ("4", TypeError, r"threads must be an int, not str"),
    (2.0, TypeError, r"not float"),
])
def test_wrong_threads(call, threads, error, message):
    with pytest.raises(error, match=message):
        getattr(nemrik, call)(b"\xc3", threads=threads)


def test_threads_by_keyword_only():
    with pytest.raises(TypeError):
        nemrik.disasm_bytes(b"\xc3", 0, 2)


@pytest.mark.parametrize("call, code", [
    # 24 Mi instructions, about 900 MiB of listing.
    ("nemrik.disasm", "bytes(48 << 20).hex()"),
    ("nemrik.disasm_bytes", "bytes(48 << 20)"),
    ("nemrik.records", "bytes(48 << 20).hex()"),
    # Records come one at a time: here it is the caller's list that runs out.
    ("lambda code: list(nemrik.records(code))", "bytes(24 << 20)"),
])
def test_no_memory(call, code):
    """A listing that does not fit in the address space raises MemoryError, and
    the module goes on working."""
    script = f"""
import resource, nemrik
call, code = {call}, {code}
resource.setrlimit(resource.RLIMIT_AS, (768 << 20, 768 << 20))
try:
    call(code)
except MemoryError:
    print("MemoryError", nemrik.disasm("C3"))
"""
    out = subprocess.run([sys.executable, "-c", script], capture_output=True, text=True,
                         timeout=300)
    assert out.stdout == "MemoryError 00401000|C3|ret|1|Pop IP#\n", out.stderr[-2000:]


def test_version():
    expected = ".".join(header_define(f"NEMRIK_VERSION_{p}") for p in ("MAJOR", "MINOR", "PATCH"))
    assert nemrik.__version__ == expected
    assert importlib.metadata.version("nemrik") == expected


def test_docs():
    """The examples in the package's documentation hold."""
    import doctest

    assert doctest.testmod(nemrik).failed == 0
