"""The corpus example: on threads, and on a dask LocalCluster of a few
worker processes."""

import hashlib
import subprocess
import sys

import pytest

import nemrik
from conftest import ROOT, random_code

EXAMPLE = ROOT / "python" / "examples" / "corpus.py"


@pytest.fixture(scope="module")
def corpus(tmp_path_factory):
    """A folder of files of several sizes, one empty, some in a subfolder."""
    folder = tmp_path_factory.mktemp("corpus")
    (folder / "sub" / "deeper").mkdir(parents=True)
    files = {"empty": b"", "one": b"\xc3", "sub/a.bin": random_code(1, 70000),
             "sub/deeper/b.bin": random_code(2, 300000), "z.bin": random_code(3, 4096)}
    for name, code in files.items():
        (folder / name).write_bytes(code)
    return folder, files


def expected_lines(files, address=nemrik.DEFAULT_ADDRESS):
    lines = []
    for name in sorted(files):
        listing = nemrik.disasm_bytes(files[name], address)
        lines.append(f"{name}\t{len(files[name])}\t{listing.count('#')}\t"
                     f"{hashlib.sha256(listing.encode()).hexdigest()}\n")
    return "".join(lines)


def run(*args):
    out = subprocess.run([sys.executable, str(EXAMPLE), *map(str, args)], capture_output=True,
                         text=True, timeout=300)
    assert out.returncode == 0, out.stderr[-3000:]
    return out


@pytest.mark.parametrize("workers", [1, 4])
def test_threads(corpus, tmp_path, workers):
    folder, files = corpus
    out = run("--workers", workers, "--out", tmp_path, "--address", "1000", folder)
    assert out.stdout == expected_lines(files, 0x1000)
    for name, code in files.items():
        assert (tmp_path / (name + ".lst")).read_text() == nemrik.disasm_bytes(code, 0x1000)
    assert f"listed {len(files)} files" in out.stderr


@pytest.mark.parametrize("args, message", [
    (["missing"], "is not a folder"),
    (["--address", "1G", "."], "'1G' is not a hex address"),
    (["--address", "100000000", "."], "is not a hex address in 0..FFFFFFFF"),
    (["--workers", "0", "."], "--workers must be at least 1"),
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
    """The files sent from the client, or read by the workers themselves."""
    folder, files = corpus
    out = run("--scheduler", cluster.scheduler_address, *how, "--out", tmp_path, folder)
    assert out.stdout == expected_lines(files)
    for name, code in files.items():
        assert (tmp_path / (name + ".lst")).read_text() == nemrik.disasm_bytes(code)
    assert "6 threads of the cluster" in out.stderr
