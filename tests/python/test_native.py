"""Listings against the native tool's, on random bytes and on random text."""

import random
import subprocess

import pytest

import nemrik
from conftest import joined, random_code


def native_listing(tool, *args, stdin=None):
    out = subprocess.run([str(tool), "--raw", *args], input=stdin, capture_output=True,
                         check=True, timeout=120)
    return out.stdout.decode()


@pytest.mark.parametrize("size", [1, 2, 15, 16, 17, 4096, 1 << 20])
@pytest.mark.parametrize("address", [0, 0x401000, 0xFFFFFFF0])
def test_random_bytes(native, tmp_path, size, address):
    code = random_code(size * 31 + address, size)
    path = tmp_path / "code.bin"
    path.write_bytes(code)
    expected = native_listing(native, "--binary", "--base", f"{address:X}", "-f", str(path))
    assert nemrik.disasm_bytes(code, address) == expected
    assert nemrik.disasm(code.hex(), address) == expected
    assert joined(nemrik.records(memoryview(code), address)) == expected


def test_machine_code(native):
    """Real code: the bytes of the native tool itself, read as a plain file."""
    expected = native_listing(native, "--binary", "-f", str(native))
    code = native.read_bytes()
    assert nemrik.disasm_bytes(code) == expected
    assert nemrik.disasm_bytes(code, threads=0) == expected
    assert joined(nemrik.records(code)) == expected


@pytest.mark.parametrize("seed", range(8))
def test_random_text(native, seed):
    """Text of digits, blanks, signs and other characters, read as is."""
    rng = random.Random(seed)
    alphabet = "0123456789abcdefABCDEF  +-xXgZ\t"
    text = "".join(rng.choice(alphabet) for _ in range(rng.randrange(1, 3000)))
    expected = native_listing(native, "--exact", "-", stdin=text.encode())
    assert nemrik.disasm(text) == expected
    assert joined(nemrik.records(text)) == expected
