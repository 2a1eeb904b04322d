"""The corpus example on a folder of executables, copies of them, hard and
symbolic links and other files: on threads, and on a dask LocalCluster of a
few worker processes, five runs in a row."""

import hashlib
import os
import subprocess
import sys

import pytest

import nemrik
from conftest import ROOT, random_code

EXAMPLE = ROOT / "python" / "examples" / "corpus.py"


@pytest.fixture(scope="module")
def corpus(tmp_path_factory):
    """The folder, and the files that are listed (path: bytes)."""
    folder = tmp_path_factory.mktemp("corpus")
    built = tmp_path_factory.mktemp("built")
    subprocess.run(["bash", str(ROOT / "tests" / "containers" / "executables.sh"), str(built)],
                   check=True, timeout=300)
    (folder / "lib" / "deeper").mkdir(parents=True)
    (folder / "copies").mkdir()
    listed = {}
    for name, where in [("prog", "prog"), ("libfoo.so", "lib/libfoo.so"),
                        ("foo.dll", "lib/deeper/foo.dll"), ("prog.exe", "prog.exe"),
                        ("prog.o", "lib/prog.o"),
                        # identical files: different inodes, listed each
                        ("prog", "copies/prog"), ("libfoo.so", "copies/libfoo.so")]:
        data = (built / name).read_bytes()
        (folder / where).write_bytes(data)
        listed[where] = data
    # Many identical files, listed a window apart: data named by its content
    # would be released for one while another still needs it.
    for k in range(40):
        where = f"copies/many/libfoo-{k:02}.so"
        (folder / where).parent.mkdir(exist_ok=True)
        (folder / where).write_bytes(listed["lib/libfoo.so"])
        listed[where] = listed["lib/libfoo.so"]
    os.link(folder / "prog", folder / "copies" / "hard-prog")  # seen before
    os.symlink("libfoo.so", folder / "lib" / "libfoo.so.1")  # links are not followed
    os.symlink("../lib", folder / "copies" / "lib")
    (folder / "prog64").write_bytes((built / "prog64").read_bytes())  # refused
    (folder / "random.bin").write_bytes(random_code(1, 5000))  # not ELF or PE
    (folder / "empty").write_bytes(b"")
    return folder, listed


def expected(listed):
    lines = []
    for name in sorted(listed):
        for s in nemrik.sections(listed[name]):
            listing = nemrik.disasm_bytes(s.code, s.address)
            lines.append(f"{name}\t{s.name}\t{s.address:08X}\t{listing.count('#')}\t"
                         f"{hashlib.sha256(listing.encode()).hexdigest()}\n")
    return "".join(lines)


def run(*args):
    out = subprocess.run([sys.executable, str(EXAMPLE), *map(str, args)], capture_output=True,
                         text=True, timeout=300)
    assert out.returncode == 0, out.stderr[-3000:]
    return out


def check_run(out, corpus, tmp_path):
    folder, listed = corpus
    assert out.stdout == expected(listed)
    for name, data in listed.items():
        assert (tmp_path / (name + ".lst")).read_text() == \
            "".join(nemrik.disasm_bytes(s.code, s.address) for s in nemrik.sections(data))
    assert not (tmp_path / "prog64.lst").exists() and not (tmp_path / "random.bin.lst").exists()
    err = out.stderr.splitlines()
    assert "prog64 is an x86-64 ELF file; Nemrik lists 32-bit x86 code; use --binary to list " \
           "its bytes anyway" in err
    assert f"listed {len(listed)} files, " in out.stderr
    assert "skipped: 2 links, 1 seen before, 0 other, 2 not ELF or PE files, 1 refused" in err


@pytest.mark.parametrize("workers", [1, 4])
def test_threads(corpus, tmp_path, workers):
    out = run("--workers", workers, "--out", tmp_path, corpus[0])
    check_run(out, corpus, tmp_path)
    summary = {line.split(": ")[0]: line for line in out.stderr.splitlines()}
    assert summary["top mnemonics"].startswith("top mnemonics: mov ")
    assert summary["instruction sets"].startswith("instruction sets: general ")


@pytest.mark.parametrize("args, message", [
    (["missing"], "is not a folder"),
    (["--workers", "0", "."], "--workers must be at least 1"),
    (["--top", "-1", "."], "--top must be 0 or more"),
])
def test_usage_errors(tmp_path, args, message):
    out = subprocess.run([sys.executable, str(EXAMPLE), *args], capture_output=True, text=True,
                         timeout=60, cwd=tmp_path)
    assert out.returncode == 2 and message in out.stderr, out.stderr


@pytest.fixture(scope="module")
def cluster():
    import distributed

    with distributed.LocalCluster(n_workers=3, threads_per_worker=2, processes=True,
                                  dashboard_address=None) as c:
        yield c


@pytest.mark.parametrize("how", [[], ["--shared"]], ids=["sent", "shared"])
def test_cluster(cluster, corpus, tmp_path, how):
    """The files sent from the client (identical files among them), or read by
    the workers themselves: five runs in a row on one cluster."""
    for k in range(5):
        out = tmp_path / str(k)
        result = run("--scheduler", cluster.scheduler_address, *how, "--out", out, corpus[0])
        check_run(result, corpus, out)
        assert "6 threads of the cluster" in result.stderr
