#!/usr/bin/env python3
"""Lists every file of a folder as 32-bit x86 code, in parallel.

    corpus.py FOLDER                      threads on this machine
    corpus.py --scheduler HOST:8786 FOLDER   the workers of a dask.distributed cluster

Prints a line per file, in path order: the path relative to FOLDER, its size,
the number of instructions and the SHA-256 of its listing, tab-separated.
With --out DIR, each listing is also written to DIR/PATH.lst. A summary goes
to standard error.

Threads scale because nemrik releases the GIL while it lists. On a cluster,
every worker needs the nemrik package; the files are read here and sent to
the workers, or read by the workers themselves with --shared (when they see
FOLDER at the same path, as on a shared file system).
"""

import argparse
import collections
import concurrent.futures
import hashlib
import itertools
import os
import sys
import time
from pathlib import Path
from typing import Iterable, Iterator, Optional

import nemrik


def list_code(name: str, code: Optional[bytes], path: Optional[str], address: int,
              keep: bool) -> tuple:
    """One file's listing: (name, size, instructions, SHA-256, the listing or
    None). Runs on a worker thread or a cluster's worker, which unpickles a
    plain tuple without this script."""
    if code is None:
        code = Path(path).read_bytes()
    listing = nemrik.disasm_bytes(code, address)
    return (name, len(code), listing.count("#"), hashlib.sha256(listing.encode()).hexdigest(),
            listing if keep else None)


def files(folder: Path) -> list:
    return sorted(p for p in folder.rglob("*") if p.is_file())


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


def address(text: str) -> int:
    try:
        value = int(text, 16)
    except ValueError:
        value = -1
    if not 0 <= value <= 0xFFFFFFFF:
        raise argparse.ArgumentTypeError(f"{text!r} is not a hex address in 0..FFFFFFFF")
    return value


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
    parser.add_argument("--address", type=address, default=nemrik.DEFAULT_ADDRESS,
                        help="hex address of each file's first byte (default 401000)")
    args = parser.parse_args(argv)
    if not args.folder.is_dir():
        parser.error(f"{args.folder} is not a folder")
    if args.workers < 1:
        parser.error("--workers must be at least 1")

    paths = files(args.folder)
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
            # Straight to a worker, not through the scheduler.
            return (list_code, name, client.scatter(p.read_bytes()), None, args.address, keep)
        return (list_code, name, None, str(p.resolve()), args.address, keep)

    total = instructions = 0
    try:
        results = in_order(executor, map(call, paths), 2 * max(slots, 1))
        for name, size, count, digest, listing in results:
            print(f"{name}\t{size}\t{count}\t{digest}")
            total += size
            instructions += count
            if keep:
                target = args.out / (name + ".lst")
                target.parent.mkdir(parents=True, exist_ok=True)
                target.write_text(listing)
    finally:
        executor.shutdown()
        if client is not None:
            client.close()
    seconds = time.perf_counter() - start
    print(f"listed {len(paths)} files, {total} bytes, {instructions} instructions "
          f"in {seconds:.2f} s ({total / 1e6 / max(seconds, 1e-9):.1f} MB/s) on {where}",
          file=sys.stderr)
    return 0


if __name__ == "__main__":
    sys.exit(main())
