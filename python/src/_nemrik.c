/*
 * nemrik._nemrik: Nemrik's C interface for Python.
 *
 * disasm and disasm_bytes hand the caller's memory straight to the library
 * (a str through its UTF-8 form, anything else through the buffer protocol,
 * never copied) and build the listing without the GIL, on the calling
 * thread or, with threads=N, through the library's parallel calls. records
 * walks raw bytes one instruction at a time with nemrik_decode, or the
 * listing of a hex text record by record, and gives tuples of the record
 * type that the package hands over (its Record).
 */
#define PY_SSIZE_T_CLEAN
#include <Python.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include "nemrik/nemrik.h"

/* Below this many bytes of code a listing takes a few microseconds, less
 * than handing the GIL over and taking it back under contention; threads
 * that list many small inputs would then mostly pass the GIL around. */
#define GIL_RELEASE_MIN_BYTES 1024

typedef struct {
  PyTypeObject* records_type;
} module_state;

static module_state* state_of(PyObject* module) {
  return (module_state*)PyModule_GetState(module);
}

/* Reads an integer argument (any object with __index__) in 0..max; the
 * errors name the argument and the range. */
static int parse_count(PyObject* obj, const char* name, long long max, const char* range,
                       long long* out) {
  if (!PyIndex_Check(obj)) {
    PyErr_Format(PyExc_TypeError, "%s must be an int, not %.200s", name, Py_TYPE(obj)->tp_name);
    return 0;
  }
  PyObject* value = PyNumber_Index(obj);
  if (value == NULL) return 0;
  int overflow = 0;
  long long v = PyLong_AsLongLongAndOverflow(value, &overflow);
  Py_DECREF(value);
  if (v == -1 && PyErr_Occurred()) return 0;
  if (overflow != 0 || v < 0 || v > max) {
    PyErr_Format(PyExc_ValueError, "%s must be in %s, not %R", name, range, obj);
    return 0;
  }
  *out = v;
  return 1;
}

static int parse_address(PyObject* obj, uint32_t* out) {
  long long v = NEMRIK_DEFAULT_ADDRESS;
  if (obj != NULL && !parse_count(obj, "address", 0xFFFFFFFFLL, "0..0xFFFFFFFF (0..2**32-1)", &v))
    return 0;
  *out = (uint32_t)v;
  return 1;
}

/* The threads of the parallel calls: 1 by default, 0 for every processor,
 * at most 1024 as the tool's -j takes. */
static int parse_threads(PyObject* obj, unsigned* out) {
  long long v = 1;
  if (obj != NULL &&
      !parse_count(obj, "threads", 1024,
                   "0..1024 (0: every processor, when the input gains from them)", &v))
    return 0;
  *out = (unsigned)v;
  return 1;
}

/* Exports a bytes-like object's memory as one contiguous block. The error
 * names the function, the argument and what it takes. */
static int get_buffer(PyObject* obj, Py_buffer* view, const char* what) {
  if (!PyObject_CheckBuffer(obj)) {
    PyErr_Format(PyExc_TypeError, "%s, not %.200s", what, Py_TYPE(obj)->tp_name);
    return 0;
  }
  return PyObject_GetBuffer(obj, view, PyBUF_SIMPLE) == 0;
}

/* One listing to build: hex text (hex != 0) or raw bytes. */
typedef struct {
  int hex;
  const void* code;
  size_t size;
  uint32_t address;
  unsigned threads;
} job;

static char* list_code(const job* j, size_t* length) {
  const char* text = (const char*)j->code;
  const uint8_t* bytes = (const uint8_t*)j->code;
  if (j->threads == 1) {
    return j->hex ? nemrik_disasm(text, j->size, j->address, length)
                  : nemrik_disasm_bytes(bytes, j->size, j->address, length);
  }
  return j->hex ? nemrik_disasm_parallel(text, j->size, j->address, j->threads, length)
                : nemrik_disasm_bytes_parallel(bytes, j->size, j->address, j->threads, length);
}

/* Whether a call is worth handing the GIL over for. */
static int large(const job* j) {
  return (j->hex ? j->size / 2 : j->size) >= GIL_RELEASE_MIN_BYTES;
}

/* The listing, from malloc; NULL with MemoryError set when memory ran out.
 * The code is only read, so a str or a locked export stays valid without
 * the GIL. */
static char* build(const job* j, size_t* length) {
  char* text;
  if (!large(j)) {
    text = list_code(j, length);
  } else {
    Py_BEGIN_ALLOW_THREADS text = list_code(j, length);
    Py_END_ALLOW_THREADS
  }
  if (text == NULL) PyErr_NoMemory();
  return text;
}

/* Copies the listing into a new str's characters and releases it when it
 * was all ASCII; tells whether it was. */
static int settle(char* to, char** text, size_t n) {
  const char* from = *text;
  uint64_t seen = 0;
  size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    uint64_t w;
    memcpy(&w, from + i, 8);
    memcpy(to + i, &w, 8);
    seen |= w;
  }
  for (; i < n; ++i) seen |= (uint8_t)(to[i] = from[i]);
  if ((seen & 0x8080808080808080ull) != 0) return 0;
  nemrik_free(*text);
  *text = NULL;
  return 1;
}

/* The same as a str. The listing is ASCII, so the str is made with the GIL
 * and a large listing copied into it and released without: that first
 * touches the str's pages, and returning a large block to the system
 * stalls every thread of the process. Other bytes would be read as UTF-8. */
static PyObject* listing(const job* j) {
  size_t length = 0;
  char* text = build(j, &length);
  if (text == NULL) return NULL;
  PyObject* result = PyUnicode_New((Py_ssize_t)length, 127);
  if (result != NULL) {
    char* to = (char*)PyUnicode_1BYTE_DATA(result);
    int ascii;
    if (!large(j)) {
      ascii = settle(to, &text, length);
    } else {
      Py_BEGIN_ALLOW_THREADS ascii = settle(to, &text, length);
      Py_END_ALLOW_THREADS
    }
    if (!ascii) {
      Py_DECREF(result);
      result = PyUnicode_FromStringAndSize(text, (Py_ssize_t)length);
    }
  }
  nemrik_free(text);
  return result;
}

/* The arguments of disasm and disasm_bytes: the code, then the address and
 * the threads, which only go by keyword. */
static int parse_call(PyObject* args, PyObject* kwargs, const char* format, char** keywords,
                      PyObject** code, job* j) {
  PyObject* address = NULL;
  PyObject* threads = NULL;
  return PyArg_ParseTupleAndKeywords(args, kwargs, format, keywords, code, &address, &threads) &&
         parse_address(address, &j->address) && parse_threads(threads, &j->threads);
}

PyDoc_STRVAR(disasm_doc,
             "disasm($module, /, hex, address=0x401000, *, threads=1)\n--\n\n"
             "The listing of a hex text (a str, read as its UTF-8 bytes, or a\n"
             "bytes-like object), with the first record at address, built on\n"
             "threads threads (0: every processor, when the input gains from them).");

static PyObject* py_disasm(PyObject* module, PyObject* args, PyObject* kwargs) {
  static char* keywords[] = {"hex", "address", "threads", NULL};
  PyObject* code;
  job j = {.hex = 1};
  (void)module;
  if (!parse_call(args, kwargs, "O|O$O:disasm", keywords, &code, &j)) return NULL;
  if (PyUnicode_Check(code)) {
    Py_ssize_t size;
    j.code = PyUnicode_AsUTF8AndSize(code, &size);
    j.size = (size_t)size;
    return j.code == NULL ? NULL : listing(&j);
  }
  Py_buffer view;
  if (!get_buffer(code, &view, "disasm() argument 'hex' must be str or a bytes-like object"))
    return NULL;
  j.code = view.buf;
  j.size = (size_t)view.len;
  PyObject* result = listing(&j);
  PyBuffer_Release(&view);
  return result;
}

PyDoc_STRVAR(disasm_bytes_doc,
             "disasm_bytes($module, /, code, address=0x401000, *, threads=1)\n--\n\n"
             "The listing of raw bytes (any bytes-like object, read in place),\n"
             "with the first record at address, built on threads threads (0:\n"
             "every processor, when the input gains from them).");

static PyObject* py_disasm_bytes(PyObject* module, PyObject* args, PyObject* kwargs) {
  static char* keywords[] = {"code", "address", "threads", NULL};
  PyObject* code;
  job j = {.hex = 0};
  Py_buffer view;
  (void)module;
  if (!parse_call(args, kwargs, "O|O$O:disasm_bytes", keywords, &code, &j) ||
      !get_buffer(code, &view,
                  "disasm_bytes() argument 'code' must be a bytes-like object (bytes, "
                  "bytearray, memoryview; disasm() reads a str of hex)")) {
    return NULL;
  }
  j.code = view.buf;
  j.size = (size_t)view.len;
  PyObject* result = listing(&j);
  PyBuffer_Release(&view);
  return result;
}

/* An iterator over records. Raw bytes are decoded as it advances, with
 * the export of the caller's buffer held (a bytearray cannot be resized
 * meanwhile) until the last record or the iterator's end; a hex text is
 * listed at once and its listing read record by record. */
typedef struct {
  PyObject ob_base;
  PyTypeObject* record_type;
  Py_buffer view;   /* the raw bytes; view.obj is NULL without them */
  char* listing;    /* or the listing of a hex text */
  size_t offset;    /* into the bytes or the listing */
  uint32_t address; /* of the next instruction of the bytes */
} records_iterator;

static void records_release(records_iterator* it) {
  if (it->view.obj != NULL) PyBuffer_Release(&it->view);
  nemrik_free(it->listing);
  it->listing = NULL;
}

static int records_traverse(records_iterator* it, visitproc visit, void* arg) {
  Py_VISIT(Py_TYPE(it));
  Py_VISIT(it->record_type);
  Py_VISIT(it->view.obj);
  return 0;
}

static int records_clear(records_iterator* it) {
  records_release(it);
  Py_CLEAR(it->record_type);
  return 0;
}

static void records_dealloc(records_iterator* it) {
  PyTypeObject* type = Py_TYPE(it);
  PyObject_GC_UnTrack(it);
  records_clear(it);
  type->tp_free(it);
  Py_DECREF(type);
}

/* A record: a record_type (a tuple subclass) allocated and filled as
 * tuple's own constructor does for subclasses. It holds ints and strs
 * only, so it can take part in no cycle and stays out of the collector's
 * way: a list of a million records would otherwise be walked at every full
 * collection. */
static PyObject* make_record(PyTypeObject* type, unsigned long address, const char* bytes,
                             size_t bytes_length, const char* text, size_t text_length,
                             unsigned long length, const char* remark, size_t remark_length) {
  PyObject* record = type->tp_alloc(type, 5);
  if (record == NULL) return NULL;
  PyObject* fields[5] = {
      PyLong_FromUnsignedLong(address),
      PyUnicode_FromStringAndSize(bytes, (Py_ssize_t)bytes_length),
      PyUnicode_FromStringAndSize(text, (Py_ssize_t)text_length),
      PyLong_FromUnsignedLong(length),
      PyUnicode_FromStringAndSize(remark, (Py_ssize_t)remark_length),
  };
  int ok = 1;
  for (Py_ssize_t i = 0; i < 5; ++i) {
    ok = ok && fields[i] != NULL;
    PyTuple_SET_ITEM(record, i, fields[i]);
  }
  if (!ok) {
    Py_DECREF(record);
    return NULL;
  }
  PyObject_GC_UnTrack(record);
  return record;
}

static PyObject* next_decoded(records_iterator* it) {
  const size_t size = (size_t)it->view.len;
  nemrik_record r;
  size_t n = 0;
  if (it->offset < size) {
    n = nemrik_decode((const uint8_t*)it->view.buf + it->offset, size - it->offset, it->address,
                      &r);
  }
  if (n == 0) return NULL;
  PyObject* record = make_record(it->record_type, r.address, r.bytes, r.bytes_length, r.text,
                                 r.text_length, r.length, r.remark, r.remark_length);
  if (record != NULL) {
    it->offset += n;
    it->address += (uint32_t)n;
  }
  return record;
}

/* The next "ADDRESS|BYTES|TEXT|LENGTH|REMARK#" of the listing. */
static PyObject* next_listed(records_iterator* it) {
  const char* p = it->listing + it->offset;
  const char* end = strchr(p, '#');
  if (end == NULL) return NULL;
  const char* field[5];
  size_t length[5];
  for (int i = 0; i < 5; ++i) {
    const char* bar = i < 4 ? memchr(p, '|', (size_t)(end - p)) : NULL;
    const char* stop = bar != NULL ? bar : end;
    field[i] = p;
    length[i] = (size_t)(stop - p);
    p = stop < end ? stop + 1 : end;
  }
  PyObject* record =
      make_record(it->record_type, strtoul(field[0], NULL, 16), field[1], length[1], field[2],
                  length[2], strtoul(field[3], NULL, 10), field[4], length[4]);
  if (record != NULL) it->offset = (size_t)(end + 1 - it->listing);
  return record;
}

static PyObject* records_next(records_iterator* it) {
  PyObject* record = it->listing != NULL    ? next_listed(it)
                     : it->view.obj != NULL ? next_decoded(it)
                                            : NULL;
  if (record == NULL && !PyErr_Occurred()) records_release(it);
  return record;
}

static PyType_Slot records_slots[] = {
    {Py_tp_doc, "Iterator over the records of raw bytes or of a hex text."},
    {Py_tp_dealloc, records_dealloc},
    {Py_tp_traverse, records_traverse},
    {Py_tp_clear, records_clear},
    {Py_tp_iter, PyObject_SelfIter},
    {Py_tp_iternext, records_next},
    {0, NULL},
};

static PyType_Spec records_spec = {
    .name = "nemrik._nemrik.records_iterator",
    .basicsize = sizeof(records_iterator),
    .flags = Py_TPFLAGS_DEFAULT | Py_TPFLAGS_HAVE_GC | Py_TPFLAGS_DISALLOW_INSTANTIATION,
    .slots = records_slots,
};

PyDoc_STRVAR(records_doc,
             "records($module, code, address, record_type, /)\n--\n\n"
             "An iterator over the records of raw bytes (a bytes-like object) or\n"
             "of a str of hex, each a record_type (a tuple subclass) of\n"
             "(address, bytes, text, length, remark).");

static PyObject* py_records(PyObject* module, PyObject* const* args, Py_ssize_t nargs) {
  uint32_t address;
  if (nargs != 3) {
    PyErr_Format(PyExc_TypeError, "records() takes 3 arguments (%zd given)", nargs);
    return NULL;
  }
  PyObject* code = args[0];
  PyObject* type = args[2];
  if (!PyType_Check(type) || !PyType_IsSubtype((PyTypeObject*)type, &PyTuple_Type)) {
    PyErr_SetString(PyExc_TypeError, "records() argument 'record_type' must be a tuple subclass");
    return NULL;
  }
  if (!parse_address(args[1], &address)) return NULL;
  records_iterator* it = PyObject_GC_New(records_iterator, state_of(module)->records_type);
  if (it == NULL) return NULL;
  Py_INCREF(type);
  it->record_type = (PyTypeObject*)type;
  it->view.obj = NULL;
  it->listing = NULL;
  it->offset = 0;
  it->address = address;
  int ok;
  if (PyUnicode_Check(code)) {
    Py_ssize_t size;
    const char* text = PyUnicode_AsUTF8AndSize(code, &size);
    job j = {.hex = 1, .code = text, .size = (size_t)size, .address = address, .threads = 1};
    ok = text != NULL && (it->listing = build(&j, NULL)) != NULL;
  } else {
    ok = get_buffer(code, &it->view,
                    "records() argument 'code' must be a bytes-like object or a str of hex");
    if (!ok) it->view.obj = NULL;
  }
  PyObject_GC_Track(it);
  if (!ok) Py_CLEAR(it);
  return (PyObject*)it;
}

/* A name from a file as a str: bytes that are not UTF-8 become U+FFFD, as
 * a page's TextDecoder makes them. */
static PyObject* file_text(const char* s) {
  return PyUnicode_DecodeUTF8(s, (Py_ssize_t)strlen(s), "replace");
}

/* A section as read_file gives it, or NULL. */
static PyObject* section_tuple(const nemrik_section* s, const uint8_t* data) {
  PyObject* symbols = PyTuple_New(s->symbol_count);
  if (symbols == NULL) return NULL;
  for (uint32_t k = 0; k < s->symbol_count; ++k) {
    const nemrik_symbol* y = &s->symbols[k];
    PyObject* symbol = Py_BuildValue("(NII)", file_text(y->name), y->address, y->size);
    if (symbol == NULL) {
      Py_DECREF(symbols);
      return NULL;
    }
    PyTuple_SET_ITEM(symbols, k, symbol);
  }
  const Py_ssize_t at = s->bytes != NULL ? (Py_ssize_t)(s->bytes - data) : 0;
  return Py_BuildValue("(NIIIIIsOnN)", file_text(s->name), s->index, s->address, s->size, s->offset,
                       s->file_size, s->flags_text,
                       (s->flags & NEMRIK_SECTION_CODE) ? Py_True : Py_False, at, symbols);
}

PyDoc_STRVAR(read_file_doc,
             "read_file($module, data, name, /)\n--\n\n"
             "What the library's reader makes of an executable file's bytes (a\n"
             "bytes-like object): (status, error, kind, entry, sections, code), the\n"
             "sections as tuples (name, index, address, size, offset, file_size,\n"
             "flags, is_code, start, symbols) in table order, start the offset of\n"
             "their bytes in data, symbols tuples (name, address, size), and code\n"
             "the positions of the code sections in listing order. name is the\n"
             "file's name in the error text.");

static PyObject* py_read_file(PyObject* module, PyObject* const* args, Py_ssize_t nargs) {
  (void)module;
  if (nargs != 2) {
    PyErr_Format(PyExc_TypeError, "read_file() takes 2 arguments (%zd given)", nargs);
    return NULL;
  }
  const char* name = PyUnicode_AsUTF8(args[1]);
  if (name == NULL) return NULL;
  Py_buffer view;
  if (!get_buffer(args[0], &view, "read_file() argument 'data' must be a bytes-like object"))
    return NULL;
  const uint8_t* data = (const uint8_t*)view.buf;
  const size_t size = (size_t)view.len;
  nemrik_file* f;
  if (size < GIL_RELEASE_MIN_BYTES) {
    f = nemrik_open_file(size ? data : NULL, size, name, 0);
  } else {
    Py_BEGIN_ALLOW_THREADS f = nemrik_open_file(data, size, name, 0);
    Py_END_ALLOW_THREADS
  }
  PyObject* result = NULL;
  PyObject* sections = NULL;
  PyObject* code = NULL;
  if (f == NULL) {
    PyErr_NoMemory();
    goto done;
  }
  size_t n = 0, listed = 0;
  const nemrik_section* all = nemrik_file_sections(f, &n);
  const nemrik_section* in_order = nemrik_file_code_sections(f, &listed);
  sections = PyTuple_New((Py_ssize_t)n);
  code = PyTuple_New((Py_ssize_t)listed);
  if (sections == NULL || code == NULL) goto done;
  for (size_t i = 0; i < n; ++i) {
    PyObject* section = section_tuple(&all[i], data);
    if (section == NULL) goto done;
    PyTuple_SET_ITEM(sections, (Py_ssize_t)i, section);
  }
  for (size_t i = 0; i < listed; ++i) {
    /* Its position in the table: the section with the same index. */
    size_t k = 0;
    while (k < n && all[k].index != in_order[i].index) ++k;
    PyObject* position = PyLong_FromSize_t(k);
    if (position == NULL) goto done;
    PyTuple_SET_ITEM(code, (Py_ssize_t)i, position);
  }
  result = Py_BuildValue("(iNsIOO)", nemrik_file_status(f), file_text(nemrik_file_error(f)),
                         nemrik_file_kind(f), nemrik_file_entry(f), sections, code);
done:
  Py_XDECREF(sections);
  Py_XDECREF(code);
  nemrik_close_file(f);
  PyBuffer_Release(&view);
  return result;
}

static PyMethodDef methods[] = {
    {"disasm", (PyCFunction)(void (*)(void))py_disasm, METH_VARARGS | METH_KEYWORDS, disasm_doc},
    {"disasm_bytes", (PyCFunction)(void (*)(void))py_disasm_bytes, METH_VARARGS | METH_KEYWORDS,
     disasm_bytes_doc},
    {"records", (PyCFunction)(void (*)(void))py_records, METH_FASTCALL, records_doc},
    {"read_file", (PyCFunction)(void (*)(void))py_read_file, METH_FASTCALL, read_file_doc},
    {NULL, NULL, 0, NULL},
};

static int module_exec(PyObject* module) {
  module_state* state = state_of(module);
  state->records_type = (PyTypeObject*)PyType_FromModuleAndSpec(module, &records_spec, NULL);
  if (state->records_type == NULL ||
      PyModule_AddIntConstant(module, "DEFAULT_ADDRESS", NEMRIK_DEFAULT_ADDRESS) < 0 ||
      PyModule_AddStringConstant(module, "VERSION", nemrik_version()) < 0) {
    return -1;
  }
  return 0;
}

static int module_traverse(PyObject* module, visitproc visit, void* arg) {
  Py_VISIT(state_of(module)->records_type);
  return 0;
}

static int module_clear(PyObject* module) {
  Py_CLEAR(state_of(module)->records_type);
  return 0;
}

static void module_free(void* module) {
  module_clear((PyObject*)module);
}

static PyModuleDef_Slot module_slots[] = {
    {Py_mod_exec, module_exec},
    {0, NULL},
};

static struct PyModuleDef module_def = {
    PyModuleDef_HEAD_INIT,
    .m_name = "nemrik._nemrik",
    .m_doc = "Nemrik's C interface: listings of hex text and raw bytes.",
    .m_size = sizeof(module_state),
    .m_methods = methods,
    .m_slots = module_slots,
    .m_traverse = module_traverse,
    .m_clear = module_clear,
    .m_free = module_free,
};

PyMODINIT_FUNC PyInit__nemrik(void) {
  return PyModuleDef_Init(&module_def);
}
