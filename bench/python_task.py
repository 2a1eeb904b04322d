#!/usr/bin/env python3
"""The Python task of a user reading a library's code, with nemrik and with
python3-capstone in one run on the same bytes: the .text of a 32-bit x86 ELF
file (by default Debian's 32-bit C library), every call's target, the count
of instructions by mnemonic and every ret. Prints each road's time (the
best of several runs) and the ratio, and whether they find the same calls.
A benchmark, not a test: it asserts nothing about time.

    python3 bench/python_task.py [FILE] [RUNS]

Needs the nemrik package (python/) and python3-capstone.
"""

import collections
import sys
import time

import capstone

import nemrik


def with_nemrik(code, address):
    calls, counts, rets = [], collections.Counter(), []
    for i in nemrik.instructions(code, address):
        counts[i.mnemonic] += 1
        flow = i.flow
        if flow == "call":
            calls.append((i.address, i.target))
        elif flow == "return":
            rets.append(i.address)
    return calls, counts, rets


def with_capstone(code, address):
    md = capstone.Cs(capstone.CS_ARCH_X86, capstone.CS_MODE_32)
    md.detail = True
    md.skipdata = True
    calls, counts, rets = [], collections.Counter(), []
    for i in md.disasm(code, address):
        counts[i.mnemonic] += 1
        if i.id == 0:  # data skipped
            continue
        if i.group(capstone.CS_GRP_CALL) and i.operands[0].type == capstone.x86.X86_OP_IMM:
            calls.append((i.address, i.operands[0].imm & 0xFFFFFFFF))
        elif i.group(capstone.CS_GRP_RET):
            rets.append(i.address)
    return calls, counts, rets


def main():
    path = sys.argv[1] if len(sys.argv) > 1 else "/lib32/libc.so.6"
    runs = int(sys.argv[2]) if len(sys.argv) > 2 else 3
    text = next((s for s in nemrik.sections(path) if s.name == ".text"), None) or \
        nemrik.sections(path)[0]
    code = bytes(text.code)
    print(f"{path} {text.name}: {len(code)} bytes at {text.address:X}, best of {runs} runs, "
          f"nemrik {nemrik.__version__}, capstone {capstone.__version__}")
    results = {}
    for name, road in (("nemrik.instructions", with_nemrik), ("capstone", with_capstone)):
        best = None
        for _ in range(runs):
            start = time.perf_counter()
            out = road(code, text.address)
            seconds = time.perf_counter() - start
            best = seconds if best is None else min(best, seconds)
        results[name] = (best, out)
    base = results["capstone"][0]
    for name, (seconds, (calls, counts, rets)) in results.items():
        print(f"{name:20} {seconds * 1e3:9.1f} ms  {base / seconds:6.1f}x capstone's speed  "
              f"{len(calls)} calls, {len(rets)} rets, {len(counts)} mnemonics")
    same = results["nemrik.instructions"][1][0] == results["capstone"][1][0]
    print("calls: the same as capstone finds" if same else "calls: NOT the same as capstone finds")


if __name__ == "__main__":
    main()
