"""The package as a user gets it: the wheel and the checkout installed into
fresh virtual environments, a module that stands alone, types for mypy."""

import os
import subprocess
import sys
import textwrap
from pathlib import Path

import pytest

import nemrik
from conftest import ROOT

SYSTEM_PYTHON = "/usr/bin/python3"
CHECK = "import nemrik; print(nemrik.__file__); print(nemrik.disasm('558BEC'))"
LISTING = "00401000|55|push ebp|1|#00401001|8BEC|mov ebp, esp|2|#"


def run(*args, **kwargs):
    out = subprocess.run([str(a) for a in args], capture_output=True, text=True, timeout=600,
                         **kwargs)
    assert out.returncode == 0, (out.stdout + out.stderr)[-3000:]
    return out.stdout


def fresh_venv(where: Path) -> Path:
    run(SYSTEM_PYTHON, "-m", "venv", "--system-site-packages", where)
    return where / "bin" / "python"


def check_import(python: Path, venv: Path, elsewhere: Path):
    path, listing = run(python, "-c", CHECK, cwd=elsewhere).splitlines()
    assert Path(path).is_relative_to(venv)
    assert listing == LISTING


def test_wheel(tmp_path):
    wheel = os.environ.get("NEMRIK_WHEEL")
    if not wheel:
        pytest.fail("NEMRIK_WHEEL names no wheel: tests/python/run.sh builds it")
    python = fresh_venv(tmp_path / "venv")
    run(python, "-m", "pip", "install", "--no-index", "--no-deps", wheel)
    check_import(python, tmp_path / "venv", tmp_path)


def test_checkout(tmp_path):
    """The one pip command from the checkout, offline."""
    python = fresh_venv(tmp_path / "venv")
    run(python, "-m", "pip", "install", "--no-build-isolation", "--no-index", ROOT / "python")
    check_import(python, tmp_path / "venv", tmp_path)


def test_source_tree_missing(tmp_path):
    """Outside the checkout the build says what it needs."""
    out = subprocess.run([sys.executable, ROOT / "python" / "setup.py", "--version"],
                         capture_output=True, text=True, timeout=60,
                         env={**os.environ, "NEMRIK_ROOT": str(tmp_path)})
    assert out.returncode != 0
    assert "source tree was not found" in out.stderr and "NEMRIK_ROOT" in out.stderr


def test_stands_alone():
    """The library is inside the module and hidden there: it needs no Nemrik
    library and exports nothing but its entry point."""
    module = Path(nemrik._nemrik.__file__)
    needed = [line for line in run("readelf", "-d", module).splitlines() if "(NEEDED)" in line]
    assert needed and not [line for line in needed if "nemrik" in line]
    exported = run("nm", "-D", "--defined-only", module).split()
    assert exported[1:] == ["T", "PyInit__nemrik"]


def test_stub_matches_module():
    run(sys.executable, "-m", "mypy.stubtest", "nemrik")


def test_mypy_sees_the_types(tmp_path):
    (tmp_path / "good.py").write_text(textwrap.dedent("""\
        import array
        import nemrik
        listings: list[str] = [
            nemrik.disasm("C3", address=0x1000, threads=0),
            nemrik.disasm_bytes(bytearray(b"\\xc3")),
            nemrik.disasm_bytes(array.array("B", b"\\xc3")),
        ]
        lengths: list[int] = [r.length for r in nemrik.records(memoryview(b"\\xc3"))]
        targets: list[int] = [i.target for i in nemrik.instructions(b"\\xc3", 0, isa="classic")
                              if i.flow == "call" and i.target is not None]
        regs: list[str | None] = [o.reg for i in nemrik.instructions(b"\\x55") for o in i.operands]
        bad: bool = bool(next(nemrik.instructions(b"\\xc3")).status & nemrik.Status.INVALID)
        for s in nemrik.sections("/lib32/libc.so.6"):
            code: memoryview = s.code
            names: list[str] = [y.name for y in s.symbols]
        status: str = nemrik.open_file(b"").status
        reading = nemrik.read_text("db 0x55")
        if reading.listable and reading.form == "db" and reading.problem == "ok":
            listing: str = nemrik.disasm_bytes(reading.bytes)
        said: str = nemrik.read_text(bytearray(b"55")).message
        """))
    (tmp_path / "bad.py").write_text(textwrap.dedent("""\
        import nemrik
        nemrik.disasm(0xC3)
        nemrik.disasm_bytes("C3")
        text: int = next(nemrik.records(b"")).text
        nemrik.disasm_bytes(b"", threads="2")
        nemrik.instructions(b"", isa="modern")
        target: int = next(nemrik.instructions(b"")).target
        nemrik.sections(42)
        nemrik.read_text(0x55)
        offset: str = nemrik.read_text("55").offset
        """))
    mypy = [sys.executable, "-m", "mypy", "--strict", "--no-incremental"]
    run(*mypy, tmp_path / "good.py", cwd=tmp_path)
    out = subprocess.run([*mypy, tmp_path / "bad.py"], capture_output=True, text=True,
                         cwd=tmp_path, timeout=300)
    assert [line.split(":")[1] for line in out.stdout.splitlines() if ": error:" in line] == \
        ["2", "3", "4", "5", "6", "7", "8", "9", "10"], out.stdout
