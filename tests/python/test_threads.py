"""Listings in threads: the same results as one thread, and the GIL released
while a listing is built."""

import concurrent.futures
import sys
import threading
import time

import pytest

import nemrik
from conftest import random_code

# Inputs of many sizes, one of them twice (two threads on the same object).
INPUTS = [random_code(seed, 64 + seed * 997) for seed in range(48)]
INPUTS.append(INPUTS[7])

ROADS = {
    "disasm_bytes": nemrik.disasm_bytes,
    "disasm": lambda code: nemrik.disasm(code.hex()),
    "records": lambda code: list(nemrik.records(code)),
}


@pytest.mark.parametrize("road", ROADS)
def test_pool_matches_one_thread(road):
    list_one = ROADS[road]
    serial = [list_one(code) for code in INPUTS]
    with concurrent.futures.ThreadPoolExecutor(8) as pool:
        for _ in range(3):
            assert list(pool.map(list_one, INPUTS)) == serial


@pytest.mark.parametrize("threads", [0, 2, 3, 16])
def test_parallel_calls(threads):
    """One input listed on the library's threads: the same listing."""
    for code in (random_code(9, 3 << 20), random_code(10, 200), INPUTS[-1]):
        expected = nemrik.disasm_bytes(code, 0xFFFF0000)
        assert nemrik.disasm_bytes(code, 0xFFFF0000, threads=threads) == expected
        assert nemrik.disasm(code.hex(), 0xFFFF0000, threads=threads) == expected


@pytest.mark.parametrize("road", ["disasm_bytes", "disasm(str)", "disasm(bytes)",
                                  "disasm_bytes(threads=0)", "records(str)"])
def test_gil_released(road):
    """Another thread runs while the listing itself is built, not only while
    it is copied into the result. With an hour's switch interval, the main
    thread keeps the GIL unless the call hands it over; a watcher that
    sleeps a little between looks notes when it sees the call under way.
    Its looks must span most of the call: a GIL handed over only for the
    final copy lets it look for a few milliseconds at the end. (A watcher
    the system wakes too late misses it: up to three tries.)"""
    code = random_code(5, 4 << 20)
    call, arg = {
        "disasm_bytes": (nemrik.disasm_bytes, code),
        "disasm(str)": (nemrik.disasm, code.hex()),
        "disasm(bytes)": (nemrik.disasm, code.hex().encode()),
        "disasm_bytes(threads=0)": (lambda c: nemrik.disasm_bytes(c, threads=0), code),
        "records(str)": (nemrik.records, code.hex()),
    }[road]
    interval = sys.getswitchinterval()
    sys.setswitchinterval(3600)
    spans = []
    try:
        for _ in range(3):
            spans.append(watched_share(call, arg))
            if spans[-1] >= 0.5:
                return
    finally:
        sys.setswitchinterval(interval)
    pytest.fail("another thread ran only %s of the call's time" %
                ", ".join("%.0f%%" % (100 * s) for s in spans))


def watched_share(call, arg) -> float:
    """The share of the call's time between the watcher's first and last
    look at it under way."""
    state = {"in_call": False, "done": False}
    seen = []
    go = threading.Event()

    def watcher():
        go.wait()
        while not state["done"]:
            if state["in_call"]:
                seen.append(time.perf_counter())
            time.sleep(0.0005)

    t = threading.Thread(target=watcher)
    t.start()
    state["in_call"] = True
    go.set()
    start = time.perf_counter()
    call(arg)
    end = time.perf_counter()
    state["in_call"] = False
    state["done"] = True
    t.join()
    return (max(seen) - min(seen)) / (end - start) if seen else 0.0
