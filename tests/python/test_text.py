"""nemrik.read_text: the table of pasted forms through the package, the
offsets of a str in characters, and the arguments it refuses."""

import sys

import pytest

import nemrik
from conftest import ROOT

sys.path.insert(0, str(ROOT / "tests"))
import pasted_forms  # noqa: E402

CASES = pasted_forms.load()


@pytest.mark.parametrize("case", CASES, ids=[c.name for c in CASES])
def test_the_table_of_pasted_forms(case):
    for text in (case.text, case.text.decode()):
        r = nemrik.read_text(text)
        assert (r.form, r.problem, r.bytes) == (case.form, case.problem, case.bytes), case.where
        assert r.form_name == nemrik._nemrik.TEXT_FORM_NAMES[nemrik._FORMS.index(r.form)]
        assert (r.problem == "ok") == (r.problem_name == "") == (r.problems == 0)
        assert r.listable == (case.form != "none")
        if case.lines is not None:
            assert r.lines == case.lines, case.where
        if case.offset is not None:
            assert r.offset == case.offset, case.where
        if case.message is not None:
            assert r.message == case.message, case.where
    if r.listable:
        assert nemrik.disasm_bytes(r.bytes) == nemrik.disasm(r.bytes.hex())


def test_the_offsets_of_a_str_count_characters_and_of_bytes_count_bytes():
    text = "{ 0x55, /* é */ 0x89, zz }"
    by_char = nemrik.read_text(text)
    by_byte = nemrik.read_text(text.encode())
    assert (by_char.form, by_char.problem, by_char.bytes) == ("array", "stray", b"\x55\x89")
    assert text[by_char.offset:by_char.offset + by_char.length] == "zz"
    assert (by_byte.offset, by_byte.length) == (by_char.offset + 1, 2)
    wide = nemrik.read_text("55 zéé 89")
    assert "55 zéé 89"[wide.offset:wide.offset + wide.length] == "zéé"
    assert wide.message == nemrik.read_text("55 zéé 89".encode()).message


@pytest.mark.parametrize("data", [bytearray(b"\\x55\\x89"), memoryview(b"\\x55\\x89")])
def test_any_bytes_like_object_is_read(data):
    assert nemrik.read_text(data).bytes == b"\x55\x89"


def test_bytes_that_are_not_utf8_are_quoted_in_the_message_without_failing():
    r = nemrik.read_text(b"55 \xff\xfe 89")
    assert (r.problem, r.bytes, r.offset, r.length) == ("stray", b"\x55\x89", 3, 2)
    assert "\ufffd" in r.message


def test_a_large_text_is_read_whole():
    text = "0x55, 0x89, 0xe5,\n" * 20000
    r = nemrik.read_text(text)
    assert (r.form, r.problem, r.lines) == ("hex", "ok", 20000)
    assert r.bytes == b"\x55\x89\xe5" * 20000


@pytest.mark.parametrize("bad, message", [
    (None, "read_text() expected the text as a str or a bytes-like object, not NoneType"),
    (85, "read_text() expected the text as a str or a bytes-like object, not int"),
    (["55"], "read_text() expected the text as a str or a bytes-like object, not list"),
])
def test_what_is_not_text_is_refused_by_name(bad, message):
    with pytest.raises(TypeError) as e:
        nemrik.read_text(bad)
    assert str(e.value) == message


def test_a_str_that_has_no_utf8_form_is_refused():
    with pytest.raises(UnicodeEncodeError):
        nemrik.read_text("55 \ud800 89")
