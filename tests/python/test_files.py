"""Executable files: sections() and open_file() against the native tool's
-f, --list-sections and JSON on real files (gcc -m32, MinGW, the C library),
the committed small ones, and files that are not ELF or PE files."""

import json
import mmap
import pathlib
import subprocess

import pytest

import nemrik
from conftest import ROOT

SEEDS = ROOT / "fuzz" / "corpus" / "containers"


@pytest.fixture(scope="module")
def executables(tmp_path_factory):
    folder = tmp_path_factory.mktemp("executables")
    subprocess.run(["bash", str(ROOT / "tests" / "containers" / "executables.sh"), str(folder)],
                   check=True, timeout=300)
    for seed in SEEDS.iterdir():
        if len(seed.name) != 40:  # the named seeds, not the fuzzer's finds
            (folder / seed.name).write_bytes(seed.read_bytes())
    (folder / "plain.bin").write_bytes(b"\x55\x8b\xec\xc3")
    (folder / "empty").write_bytes(b"")
    return folder


def tool(native, folder, *args):
    """The tool's output, or its error without "nemrik: "."""
    out = subprocess.run([str(native), *args], capture_output=True, cwd=folder, timeout=300)
    if out.returncode:
        return None, out.stderr.decode().removeprefix("nemrik: ").rstrip("\n")
    return out.stdout.decode(), None


def test_as_the_tool_reads_them(native, executables):
    names = sorted(p.name for p in executables.iterdir())
    assert len(names) > 15
    for name in names:
        data = (executables / name).read_bytes()
        f = nemrik.open_file(data, name=name)
        listed, error = tool(native, executables, "--raw", "-f", name)
        if f.status != "executable":
            assert (f.status, f.error) == (("refused", error) if error else ("bytes", "")), name
            assert f.sections == f.code_sections == () and f.kind == "", name
            continue
        assert f.error == "" and error is None, name
        table = json.loads(tool(native, executables, "--list-sections", "--json", "-f", name)[0])
        assert [{"name": s.name, "address": f"{s.address:08X}", "size": s.size,
                 "offset": s.offset, "file_size": len(s.code), "flags": s.flags,
                 "code": s.is_code} for s in f.sections] == \
            [{k: t[k] for k in ("name", "address", "size", "offset", "file_size", "flags", "code")}
             for t in table], name
        assert "".join(nemrik.disasm_bytes(s.code, s.address) for s in f.code_sections) == \
            listed, name
        records = json.loads(tool(native, executables, "--json", "-f", name)[0])
        starts = {(r["section"], int(r["address"], 16)) for r in records}
        assert [(s.name, y.address, y.name) for s in f.code_sections for y in s.symbols
                if (s.name, y.address) in starts] == \
            [(r["section"], int(r["address"], 16), r["symbol"]) for r in records if "symbol" in r]
        assert all(s.is_code for s in f.code_sections)
        assert [(s.name, s.address) for s in nemrik.sections(data)] == \
            [(s.name, s.address) for s in f.code_sections]


def test_what_the_files_are(executables):
    kinds = {name: nemrik.open_file(executables / name).kind
             for name in ["prog", "prog_fixed", "libfoo.so", "prog.o", "prog.exe", "foo.dll"]}
    assert kinds == {"prog": "ELF position-independent executable",
                     "prog_fixed": "ELF executable", "libfoo.so": "ELF shared object",
                     "prog.o": "ELF relocatable object", "prog.exe": "PE32 executable",
                     "foo.dll": "PE32 DLL"}
    assert nemrik.open_file(SEEDS / "elf_exec").entry == 0x08048084
    (text,) = nemrik.sections(SEEDS / "elf_exec")
    assert (text.name, text.address, text.symbols) == (".text", 0x08048074, (
        nemrik.Symbol("add3", 0x08048074, 16), nemrik.Symbol("_start", 0x08048084, 2)))
    assert [y.name for s in nemrik.sections(executables / "stripped.exe") for y in s.symbols] == \
        ["entry"]
    libc = nemrik.sections(executables / "libc.so.6")
    assert [s.name for s in libc] == [".plt", ".plt.got", ".text", "__libc_freeres_fn"]
    assert sum(y.size > 0 for s in libc for y in s.symbols) > 1000


def test_the_code_is_a_view_of_the_bytes(executables):
    data = (executables / "foo.dll").read_bytes()
    for kind in (bytes, bytearray, memoryview):
        given = kind(data)
        (text,) = nemrik.sections(given)
        assert text.code.readonly and text.code.obj is (given.obj if kind is memoryview
                                                        else given)
        assert text.code.tobytes() == data[text.offset:text.offset + len(text.code)]
    resizable = bytearray(data)
    (text,) = nemrik.sections(resizable)
    with pytest.raises(BufferError):
        resizable.append(0)
    del text
    with open(executables / "foo.dll", "rb") as f, mmap.mmap(f.fileno(), 0,
                                                             access=mmap.ACCESS_READ) as m:
        assert nemrik.sections(m)[0].code.tobytes() == nemrik.sections(data)[0].code.tobytes()


@pytest.mark.parametrize("how", ["str", "Path", "bytes"])
def test_refusals_and_other_files(executables, how):
    path = executables / "prog64"
    given = {"str": str(path), "Path": path, "bytes": path.read_bytes()}[how]
    who = "the file" if how == "bytes" else str(path)
    refusal = f"{who} is an x86-64 ELF file; Nemrik lists 32-bit x86 code; use --binary to " \
              "list its bytes anyway"
    assert nemrik.open_file(given).error == refusal
    with pytest.raises(nemrik.FileError, match="^" + refusal.replace(".", r"\.")) as e:
        nemrik.sections(given)
    assert e.value.status == "refused" and isinstance(e.value, ValueError)
    with pytest.raises(nemrik.FileError, match="^plain is not an ELF or PE file$") as e:
        nemrik.sections(b"\x90\x90", name="plain")
    assert e.value.status == "bytes"
    assert nemrik.open_file(given, name="a.out").error.startswith("a.out is an x86-64")


@pytest.mark.parametrize("call, error, message", [
    (lambda: nemrik.sections(42), TypeError,
     "expected a path (str or os.PathLike) or the file's bytes (a bytes-like object), not int"),
    (lambda: nemrik.open_file(b"", name=b"x"), TypeError, "name must be a str, not bytes"),
    (lambda: nemrik.sections("/nonexistent/prog"), FileNotFoundError, "/nonexistent/prog"),
    (lambda: nemrik.sections(pathlib.Path("/")), IsADirectoryError, "'/'"),
])
def test_wrong_arguments(call, error, message):
    with pytest.raises(error) as e:
        call()
    assert message in str(e.value)
