"""instructions(): the instruction as data, against the records of the same
walk, the fields of chosen forms, the task of a user on the C library (call
targets as Capstone finds them, the rets the listing shows), errors."""

import collections
import subprocess

import pytest

import nemrik
from conftest import ROOT, VECTOR_FILES, load_vectors, random_code


def test_the_same_walk_as_the_records():
    """Each instruction formats to the record at its place, for the vectors
    and for random code (invalid bytes, prefixes, instructions cut short)."""
    cases = [(bytes.fromhex(v.hex), v.address) for path in VECTOR_FILES
             for v in load_vectors(path) if len(v.hex) % 2 == 0]
    cases += [(random_code(seed, 20000), 0xFFFFF000 + seed) for seed in range(3)]
    for code, address in cases:
        got = list(nemrik.instructions(code, address))
        assert [i.record for i in got] == list(nemrik.records(code, address)), code.hex()
        assert all(i.isa == "classic" and len(i.bytes) == i.length for i in got)


CASES = [
    # hex, mnemonic, flow, target, status, operands as (kind, size, the rest)
    ("55", "push", "next", None, 0, [("register", 4, "ebp")]),
    ("8B4508", "mov", "next", None, 0,
     [("register", 4, "eax"), ("memory", 4, nemrik.Memory("ss", "ebp", None, 1, 8, 1, 4))]),
    ("8D0485FCFFFFFF", "lea", "next", None, 0,
     [("register", 4, "eax"), ("memory", 4, nemrik.Memory("ds", None, "eax", 4, -4, 4, 4))]),
    ("6AFB", "push", "next", None, 0, [("immediate", 1, -5)]),
    ("E8FBFFFFFF", "call", "call", 0x401000, 0, [("target", 0, 0x401000)]),
    ("EBFE", "jmp", "jump", 0x401000, 0, [("target", 0, 0x401000)]),
    ("7403", "jz", "branch", 0x401005, 0, [("target", 0, 0x401005)]),
    ("FF15A0B04000", "call", "call_indirect", None, 0,
     [("memory", 4, nemrik.Memory("ds", None, None, 1, 0x40B0A0, 4, 4))]),
    ("EA785634120800", "jmp", "jump_indirect", None, 0, [("far", 6, 8, 0x12345678)]),
    ("C3", "ret", "return", None, 0, []),
    ("CD80", "int", "interrupt", None, 0, [("immediate", 1, 0x80)]),
    ("F4", "hlt", "stop", None, 0, []),
    ("0F0B", "ud2", "stop", None, 0, []),
    ("0FFF", "???", "stop", None, nemrik.Status.INVALID, []),
    ("E8", "call", "call", None, nemrik.Status.TRUNCATED, None),
]


@pytest.mark.parametrize("hex_, mnemonic, flow, target, status, operands", CASES,
                         ids=[c[0] for c in CASES])
def test_fields(hex_, mnemonic, flow, target, status, operands):
    first = next(nemrik.instructions(bytes.fromhex(hex_)))
    assert (first.mnemonic, first.flow, first.status) == (mnemonic, flow, status), first
    assert nemrik.MNEMONICS[first.mnemonic_id] == mnemonic
    if target is not None or first.status == 0:
        assert first.target == target
    if operands is None:
        return
    got = []
    for o in first.operands:
        rest = {"register": (o.reg,), "memory": (o.mem,), "far": (o.selector, o.offset)}
        got.append((o.kind, o.size, *rest.get(o.kind, (o.imm,))))
    assert got == operands


def test_prefixes_and_status():
    rep, movs = nemrik.instructions(bytes.fromhex("F3F3A4"))
    assert rep.status == nemrik.Status.PREFIX and rep.prefixes == b"\xf3"
    assert movs.mnemonic == "movs" and movs.prefixes == b"\xf3" and movs.prefix_count == 1
    cut = list(nemrik.instructions(bytes.fromhex("8B")))
    assert len(cut) == 1 and cut[0].status & nemrik.Status.TRUNCATED
    assert cut[0].bytes == b"\x8b" + b"\x00" * (cut[0].length - 1)


@pytest.fixture(scope="module")
def libc_text():
    libc = "/lib32/libc.so.6"
    (text,) = [s for s in nemrik.sections(libc) if s.name == ".text"]
    return text


def test_the_task_on_the_c_library(libc_text, native, tmp_path):
    """Every call's target, the count by mnemonic and every ret of libc's .text."""
    capstone = pytest.importorskip("capstone")
    code, base = libc_text.code, libc_text.address
    calls, counts, rets = [], collections.Counter(), []
    for i in nemrik.instructions(code, base):
        counts[i.mnemonic] += 1
        if i.flow == "call":
            calls.append((i.address, i.target))
        if i.mnemonic in ("ret", "retf"):
            rets.append(i.address)
    md = capstone.Cs(capstone.CS_ARCH_X86, capstone.CS_MODE_32)
    md.detail = True
    md.skipdata = True
    theirs = [(i.address, i.operands[0].imm & 0xFFFFFFFF) for i in md.disasm(bytes(code), base)
              if i.id != 0 and i.group(capstone.CS_GRP_CALL)
              and i.operands[0].type == capstone.x86.X86_OP_IMM]
    assert calls == theirs and len(calls) > 10000
    # The rets of the tool's own listing of the section.
    listing = subprocess.run([str(native), "--raw", "--section", ".text", "-f",
                              "/lib32/libc.so.6"], capture_output=True, check=True,
                             timeout=300).stdout.decode()
    listed = [int(r[:8], 16) for r in listing.split("#")[:-1]
              if r.split("|")[2].split(" ")[0] in ("ret", "retf")]
    assert rets == listed and len(rets) > 1000
    assert sum(counts.values()) == listing.count("#")
    assert counts.most_common(1)[0][0] == "mov"


def test_arguments_and_the_buffer():
    with pytest.raises(ValueError, match="isa must be one of 'classic' .* not 'modern'"):
        nemrik.instructions(b"\x90", isa="modern")
    with pytest.raises(TypeError, match=r"not str \(bytes.fromhex\(text\) reads hex\)"):
        nemrik.instructions("90")
    with pytest.raises(ValueError, match="address must be in 0..0xFFFFFFFF"):
        nemrik.instructions(b"\x90", 1 << 32)
    code = bytearray(b"\x90" * 4)
    it = nemrik.instructions(code, 0xFFFFFFFE)
    assert [i.address for i in it][-2:] == [0, 1]  # addresses run on modulo 2**32
    code.append(0x90)  # released at the end
    it = nemrik.instructions(code)
    next(it)
    with pytest.raises(BufferError):
        code.append(0x90)
    del it
    code.append(0x90)
    assert list(nemrik.instructions(b"")) == []
    first = next(nemrik.instructions(b"\x55"))
    with pytest.raises(AttributeError):
        first.text = "nop"
    with pytest.raises(TypeError):
        nemrik.Instruction()
    assert repr(first) == "<Instruction 00401000 push ebp>"
