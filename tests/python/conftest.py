"""Shared helpers of the Python package's tests.

The tests run against the installed package (run.sh installs the wheel into a
virtual environment), never against the source folder.
"""

import os
import random
import re
from pathlib import Path
from typing import List, NamedTuple

import pytest

ROOT = Path(__file__).resolve().parents[2]
HEADER = ROOT / "include" / "nemrik" / "nemrik.h"


class Vector(NamedTuple):
    where: str  # FILE:LINE
    address: int
    hex: str
    expected: str


def load_vectors(path: Path) -> List[Vector]:
    """The cases of one vector file: `[@ADDRESS] HEX BYTES => EXPECTED LISTING`,
    # for comments, also after a listing; a malformed line fails the test that
    reads it."""
    vectors = []
    for number, line in enumerate(path.read_text().splitlines(), 1):
        line = line.strip(" \t\r")
        if not line or line.startswith("#"):
            continue
        where = f"{path.name}:{number}"
        left, arrow, expected = line.partition(" => ")
        if not arrow:
            pytest.fail(f"{where}: malformed vector, no ' => '")
        left = left.strip(" \t")
        address = 0x401000
        if left.startswith("@"):
            at, _, left = left.partition(" ")
            address = int(at[1:], 16)
        # A "#" at the start or behind a blank begins a trailing comment.
        expected = re.split(r"(?:^|(?<=[ \t]))#", expected, maxsplit=1)[0].strip(" \t")
        vectors.append(Vector(where, address, re.sub(r"[ \t]", "", left), expected))
    return vectors


VECTOR_FILES = sorted((ROOT / "tests" / "data").glob("*.txt"))


def format_record(r) -> str:
    """A record as the listing writes it."""
    return f"{r.address:08X}|{r.bytes}|{r.text}|{r.length}|{r.remark}#"


def joined(records) -> str:
    return "".join(map(format_record, records))


def random_code(seed: int, size: int) -> bytes:
    return random.Random(seed).randbytes(size)


def header_define(name: str) -> str:
    m = re.search(rf"^#define {name} (\S+)$", HEADER.read_text(), re.M)
    assert m, f"{HEADER} defines no {name}"
    return m.group(1)


@pytest.fixture(scope="session")
def native() -> Path:
    """The native tool that the listings are compared with."""
    tool = Path(os.environ.get("NEMRIK_NATIVE", ROOT / "build" / "x64" / "nemrik"))
    if not os.access(tool, os.X_OK):
        pytest.fail(f"no native tool at {tool}: build it (./test.sh) or set NEMRIK_NATIVE")
    return tool


def pytest_runtest_logreport(report):
    """A skipped test is added to the list of skipped cases that ./test.sh
    prints (and fails on), as the shell tests' skips are."""
    skips = os.environ.get("NEMRIK_SKIPS")
    if report.skipped and skips:
        reason = report.longrepr[2] if isinstance(report.longrepr, tuple) else str(report.longrepr)
        with open(skips, "a", encoding="utf-8") as f:
            f.write("pytest: %s: %s\n" % (report.nodeid, reason))
