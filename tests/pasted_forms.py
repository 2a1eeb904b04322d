"""The table of pasted forms (tests/data/pasted/forms.txt), read for the
tests of the front ends: each case's text, as bytes, with what the reader
must make of it. Its format is described at the top of the table.

    python3 tests/pasted_forms.py DIR   writes each case to DIR/N.text (the
                                        text) and DIR/N.case (NAME, FORM,
                                        PROBLEM, the bytes in hex, LINES and
                                        OFFSET, "" where the table says
                                        nothing, and the message, on one line
                                        separated by \\x1f, which no field holds)
"""

import json
import re
import sys
from pathlib import Path
from typing import List, NamedTuple, Optional

PASTED = Path(__file__).resolve().parent / "data" / "pasted"
KEYS = {"form", "problem", "bytes", "lines", "offset", "message", "file", "json", "text"}


class Case(NamedTuple):
    where: str  # forms.txt:LINE
    name: str
    form: str
    problem: str
    bytes: bytes
    lines: Optional[int]
    offset: Optional[int]  # in bytes of the text
    message: Optional[str]
    text: bytes


def _items(items: str) -> bytes:
    out = bytearray()
    for item in items.split():
        if item.startswith("@"):
            hex_text = (PASTED / item[1:]).read_text()
            out += bytes.fromhex(re.sub(r"[^0-9A-Fa-f]", "", hex_text))
        else:
            out += bytes.fromhex(item)
    return bytes(out)


def load(path: Path = PASTED / "forms.txt") -> List[Case]:
    """The cases; a malformed one raises ValueError naming its line."""
    cases: List[Case] = []
    lines = path.read_bytes().split(b"\n")
    i = 0
    while i < len(lines):
        line = lines[i].decode()
        i += 1
        if not line.startswith("== "):
            if line.strip() and not line.startswith("#"):
                raise ValueError(f"{path.name}:{i}: a line outside a case: {line!r}")
            continue
        where, fields, text = f"{path.name}:{i}", {"name": line[3:]}, None
        while i < len(lines) and text is None:
            raw = lines[i]
            line = raw.decode()
            i += 1
            if line.startswith("#") or not line.strip():
                continue
            key, sep, value = line.partition(":")
            if not sep or key not in KEYS:
                raise ValueError(f"{path.name}:{i}: not a field of a case: {line!r}")
            value = value[1:] if value.startswith(" ") else value
            if key == "file":
                text = (PASTED / value).read_bytes()
            elif key == "json":
                text = json.loads(value).encode()
            elif key == "text":
                body = []
                while i < len(lines) and not lines[i].startswith(b"== "):
                    body.append(lines[i])
                    i += 1
                while body and not body[-1].strip():
                    body.pop()
                text = b"\n".join(body)
            else:
                fields[key] = value
        if text is None:
            raise ValueError(f"{where}: the case {fields['name']!r} has no text")
        missing = {"form", "problem", "bytes"} - fields.keys()
        if missing:
            raise ValueError(f"{where}: the case {fields['name']!r} has no {', '.join(missing)}")
        cases.append(Case(where, fields["name"], fields["form"], fields["problem"],
                          _items(fields["bytes"]),
                          int(fields["lines"]) if "lines" in fields else None,
                          int(fields["offset"]) if "offset" in fields else None,
                          fields.get("message"), text))
    return cases


def main(out: str) -> None:
    folder = Path(out)
    for n, case in enumerate(load()):
        (folder / f"{n}.text").write_bytes(case.text)
        row = [case.name, case.form, case.problem, case.bytes.hex(),
               "" if case.lines is None else str(case.lines),
               "" if case.offset is None else str(case.offset), case.message or ""]
        (folder / f"{n}.case").write_text("\x1f".join(row) + "\n")


if __name__ == "__main__":
    main(*sys.argv[1:])
