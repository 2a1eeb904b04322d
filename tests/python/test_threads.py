"""Listings in threads: the same results as one thread, and the GIL released
while a listing is built."""

import concurrent.futures
import sys
import threading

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
                                  "disasm_bytes(threads=0)"])
def test_gil_released(road):
    """Another thread runs while a listing is built. With an hour's switch
    interval, the main thread keeps the GIL unless the call hands it over, so
    the watcher can only see the call under way if the call released it. (A
    watcher the system wakes too late misses it: up to three tries.)"""
    code = random_code(5, 4 << 20)
    call, arg = {
        "disasm_bytes": (nemrik.disasm_bytes, code),
        "disasm(str)": (nemrik.disasm, code.hex()),
        "disasm(bytes)": (nemrik.disasm, code.hex().encode()),
        "disasm_bytes(threads=0)": (lambda c: nemrik.disasm_bytes(c, threads=0), code),
    }[road]
    interval = sys.getswitchinterval()
    sys.setswitchinterval(3600)
    try:
        for _ in range(3):
            if watched_call(call, arg):
                return
    finally:
        sys.setswitchinterval(interval)
    pytest.fail("no other thread ran while the listing was built")


def watched_call(call, arg) -> bool:
    state = {"in_call": False, "seen": None}
    go = threading.Event()

    def watcher():
        go.wait()
        state["seen"] = state["in_call"]

    t = threading.Thread(target=watcher)
    t.start()
    state["in_call"] = True
    go.set()
    call(arg)
    state["in_call"] = False
    t.join()
    return state["seen"]
