#!/usr/bin/env python3
"""Lists the code of every executable file of a folder, in parallel.

    corpus.py FOLDER                         threads on this machine
    corpus.py --scheduler HOST:8786 FOLDER   the workers of a dask.distributed cluster

Reads each 32-bit x86 ELF file (executable, shared object, relocatable
object) and PE32 file (executable, DLL) below FOLDER and lists its code
sections at the addresses they load at, as `nemrik -f` does. Prints a line
per code section, in path order: the path relative to FOLDER, the section's
name, its address, its number of instructions and the SHA-256 of its
listing, tab-separated. With --out DIR, each file's listing is also written
to DIR/PATH.lst (its sections one after another). A summary goes to standard
error: what was listed and skipped, the instruction sets used and the most
frequent mnemonics.

Symbolic links are not followed, and a file seen before under another name
(the same device and inode: a hard link) is listed once; files that are not
ELF or PE files are skipped, and so are those of another machine or broken
ones (each with the reason on standard error).

Threads scale because nemrik releases the GIL while it lists. On a cluster,
every worker needs the nemrik package; the files are read here and sent to
the workers (scattered by name, not by content: identical files are still
different pieces of data), or read by the workers themselves with --shared
(when they see FOLDER at the same path, as on a shared file system).
"""

import argparse
import collections
import concurrent.futures
import hashlib
import itertools
import os
import stat
import sys
import time
from pathlib import Path
from typing import Dict, Iterable, Iterator, List, Optional, Tuple

import nemrik

# The instruction set of a mnemonic of the classic map: x87, MMX, SSE or the
# general-purpose set; "???" (bytes that form no instruction) apart.
_MMX = {"emms", "movd", "movq", "femms", "maskmovq", "movntq", "pshufw"}
_NOT_MMX = {"push", "pusha", "pushad", "pushf", "pushfd", "pop", "popa", "popad", "popf",
            "popfd", "pause"}
_SSE = {"ldmxcsr", "stmxcsr", "sfence", "lfence", "mfence", "movq2dq", "movdq2q", "movntps"}


def instruction_set(mnemonic: str) -> str:
    if mnemonic == nemrik.MNEMONICS[0]:
        return "invalid"
    if mnemonic in _SSE or mnemonic.startswith(("cvt", "prefetch")) or \
            (mnemonic.endswith(("ps", "ss")) and mnemonic not in ("lss", "cmps")):
        return "sse"
    if mnemonic in _MMX or (mnemonic.startswith("p") and mnemonic not in _NOT_MMX):
        return "mmx"
    if mnemonic.startswith("f"):
        return "x87"
    return "general"


def list_file(name: str, data: Optional[bytes], path: Optional[str], keep: bool) -> tuple:
    """One file: (name, size, status, error, sections, mnemonics), sections as
    (name, address, instructions, SHA-256, the listing or None) and
    mnemonics a dict of counts. Runs on a worker thread or a cluster's
    worker, which unpickles plain values without this script."""
    if data is None:
        data = Path(path).read_bytes()
    f = nemrik.open_file(data, name=name)
    sections = []
    mnemonics: collections.Counter = collections.Counter()
    for s in f.code_sections:
        listing = nemrik.disasm_bytes(s.code, s.address)
        mnemonics.update(i.mnemonic for i in nemrik.instructions(s.code, s.address))
        sections.append((s.name, s.address, listing.count("#"),
                         hashlib.sha256(listing.encode()).hexdigest(), listing if keep else None))
    return name, len(data), f.status, f.error, sections, dict(mnemonics)


def files(folder: Path) -> Tuple[List[Path], Dict[str, int]]:
    """The regular files below folder in path order, each device and inode
    once; and the counts of what was passed over."""
    found: List[Path] = []
    seen = set()
    skipped = {"links": 0, "seen before": 0, "other": 0}
    for top, dirs, names in os.walk(folder):
        dirs.sort()
        for d in dirs:
            if os.path.islink(os.path.join(top, d)):
                skipped["links"] += 1  # os.walk does not enter it
        for n in sorted(names):
            p = Path(top, n)
            st = p.lstat()
            if stat.S_ISLNK(st.st_mode):
                skipped["links"] += 1
            elif not stat.S_ISREG(st.st_mode):
                skipped["other"] += 1
            elif (st.st_dev, st.st_ino) in seen:
                skipped["seen before"] += 1
            else:
                seen.add((st.st_dev, st.st_ino))
                found.append(p)
    return sorted(found), skipped


def in_order(executor: concurrent.futures.Executor, calls: Iterable[tuple],
             window: int) -> Iterator[tuple]:
    """Runs the calls with at most `window` in flight and yields their results
    in the order of the calls, so that memory stays bounded for any number of
    files."""
    calls = iter(calls)
    pending = collections.deque(executor.submit(*c) for c in itertools.islice(calls, window))
    while pending:
        result = pending.popleft().result()
        pending.extend(executor.submit(*c) for c in itertools.islice(calls, 1))
        yield result


def share(part: int, whole: int) -> str:
    return f"{100 * part / whole:.1f}%" if whole else "0%"


def main(argv=None) -> int:
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("folder", type=Path, help="the folder whose files are listed")
    parser.add_argument("--scheduler", metavar="ADDRESS",
                        help="a dask.distributed scheduler, e.g. tcp://host:8786")
    parser.add_argument("--workers", type=int, default=os.cpu_count() or 1,
                        help="threads on this machine (default: the number of CPUs)")
    parser.add_argument("--shared", action="store_true",
                        help="the cluster's workers read FOLDER themselves")
    parser.add_argument("--out", type=Path, metavar="DIR", help="write each listing to DIR")
    parser.add_argument("--top", type=int, default=10, metavar="N",
                        help="the N most frequent mnemonics in the summary (default 10)")
    args = parser.parse_args(argv)
    if not args.folder.is_dir():
        parser.error(f"{args.folder} is not a folder")
    if args.workers < 1:
        parser.error("--workers must be at least 1")
    if args.top < 0:
        parser.error("--top must be 0 or more")

    paths, skipped = files(args.folder)
    keep = args.out is not None
    start = time.perf_counter()
    if args.scheduler:
        from distributed import Client  # only needed for a cluster

        client = Client(args.scheduler)
        executor = client.get_executor(pure=False)
        slots = sum(client.nthreads().values())
        read_here = not args.shared
        where = f"{slots} threads of the cluster at {args.scheduler}"
    else:
        client = None
        executor = concurrent.futures.ThreadPoolExecutor(args.workers)
        slots = args.workers
        read_here = False
        where = f"{slots} threads"

    def call(p: Path) -> tuple:
        name = p.relative_to(args.folder).as_posix()
        if read_here:
            # Straight to a worker, not through the scheduler; named by a
            # key of its own, since identical files are different data.
            return (list_file, name, client.scatter(p.read_bytes(), hash=False), None, keep)
        return (list_file, name, None, str(p.resolve()), keep)

    listed = sections = instructions = size = 0
    mnemonics: collections.Counter = collections.Counter()
    try:
        results = in_order(executor, map(call, paths), 2 * max(slots, 1))
        for name, file_size, status, error, found, counts in results:
            if status != "executable":
                key = "refused" if status == "refused" else "not ELF or PE files"
                skipped[key] = skipped.get(key, 0) + 1
                if error:
                    print(error, file=sys.stderr)
                continue
            listed += 1
            size += file_size
            mnemonics.update(counts)
            for section, address, count, digest, _ in found:
                print(f"{name}\t{section}\t{address:08X}\t{count}\t{digest}")
                sections += 1
                instructions += count
            if keep:
                target = args.out / (name + ".lst")
                target.parent.mkdir(parents=True, exist_ok=True)
                target.write_text("".join(s[4] for s in found))
    finally:
        executor.shutdown()
        if client is not None:
            client.close()
    seconds = time.perf_counter() - start
    sets: collections.Counter = collections.Counter()
    for m, n in mnemonics.items():
        sets[instruction_set(m)] += n
    print(f"listed {listed} files, {sections} code sections, {instructions} instructions "
          f"in {seconds:.2f} s ({size / 1e6 / max(seconds, 1e-9):.1f} MB of files/s) on "
          f"{where}", file=sys.stderr)
    print("skipped: " + ", ".join(f"{n} {what}" for what, n in skipped.items()),
          file=sys.stderr)
    print("instruction sets: " + ", ".join(f"{s} {n} ({share(n, instructions)})"
                                           for s, n in sets.most_common()), file=sys.stderr)
    if args.top:
        print("top mnemonics: " + ", ".join(f"{m} {n}" for m, n in mnemonics.most_common(args.top)),
              file=sys.stderr)
    return 0


if __name__ == "__main__":
    sys.exit(main())
