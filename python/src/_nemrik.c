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
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "nemrik/nemrik.h"

/* Below this many bytes of code a listing takes a few microseconds, less
 * than handing the GIL over and taking it back under contention; threads
 * that list many small inputs would then mostly pass the GIL around. */
#define GIL_RELEASE_MIN_BYTES 1024

/* What the package hands over once (register_types): its named tuples and
 * its flag type. */
enum { KIT_RECORD, KIT_OPERAND, KIT_MEMORY, KIT_STATUS, KIT_SIZE };

/* What one module object owns: the three heap types, the name tables and the kit. module_exec
   fills everything but the kit, which waits for py_register_types. The slots hold strong
   references and start out NULL, because Python zeroes a module's state; module_traverse and
   module_clear must therefore list every field added here. */
typedef struct {
  PyTypeObject* records_type;
  PyTypeObject* instructions_type; /* the iterator */
  PyTypeObject* instruction_type;
  PyObject* mnemonics; /* tuple of str by id */
  PyObject* flows;     /* tuple of str by id */
  PyObject* registers; /* tuple by id: None, then str */
  PyObject* kinds;     /* tuple of str by operand kind */
  PyObject* classic;   /* "classic", the one instruction set */
  /* NULL until register_types runs; kit_type turns a NULL into a RuntimeError, so read the entries
     through it. */
  PyObject* kit[KIT_SIZE];
} module_state;

static module_state* state_of(PyObject* module) {
  return (module_state*)PyModule_GetState(module);
}

/* Reads an integer argument (any object with __index__) in 0..max; the
 * errors name the argument and the range. */
static int parse_count(PyObject* obj, const char* name, long long max, const char* range,
                       long long* out) {
  /* Checked apart from PyNumber_Index so that the error can name the argument: a float or a str
     ends here, while any object with __index__ goes on. */
  if (!PyIndex_Check(obj)) {
    PyErr_Format(PyExc_TypeError, "%s must be an int, not %.200s", name, Py_TYPE(obj)->tp_name);
    return 0;
  }
  PyObject* value = PyNumber_Index(obj);
  if (value == NULL) return 0;
  int overflow = 0;
  /* A value outside long long gives -1 with overflow set and no exception, so the two tests below
     are both needed: the first catches a real error, the second the range. For 2**70 v is -1 and
     overflow 1, which ends in the ValueError. */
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

/* A NULL obj means that the keyword was not given and leaves the default. The upper bound is the
   largest uint32_t, so the cast cannot lose bits. */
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
  /* The default of 1 makes list_code take the plain calls; any other value, 0 included, goes to
     the parallel ones. */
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
  /* Tested first because the error of PyObject_GetBuffer would not say which function and argument
     it was. On this path *view is left untouched, so a caller that later looks at view.obj has to
     set it to NULL itself. */
  if (!PyObject_CheckBuffer(obj)) {
    PyErr_Format(PyExc_TypeError, "%s, not %.200s", what, Py_TYPE(obj)->tp_name);
    return 0;
  }
  /* PyBUF_SIMPLE asks for plain contiguous bytes, so a memoryview with a stride fails here with
     Python's own BufferError. After a success the caller owes one PyBuffer_Release. */
  return PyObject_GetBuffer(obj, view, PyBUF_SIMPLE) == 0;
}

/* One listing to build: hex text (hex != 0) or raw bytes. */
typedef struct {
  int hex;
  /* Borrowed: whoever fills the job keeps the str or the buffer export alive until the listing is
     built. */
  const void* code;
  /* In bytes of the input, so for hex text it counts characters of the UTF-8 form and not the
     bytes of code they spell. */
  size_t size;
  uint32_t address;
  unsigned threads;
} job;

/* Picks one of four library calls by kind of input and thread count. It touches no Python object,
   which is what lets build run it without the GIL; the result has to go back through nemrik_free. */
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
  /* Two hex digits make one byte of code, so hex text is measured by half its size: 2048
     characters count as 1024 and give up the GIL, 2047 count as 1023 and keep it. */
  return (j->hex ? j->size / 2 : j->size) >= GIL_RELEASE_MIN_BYTES;
}

/* The listing, from malloc; NULL with MemoryError set when memory ran out.
 * The code is only read, so a str or a locked export stays valid without
 * the GIL. */
static char* build(const job* j, size_t* length) {
  /* Declared outside the macros because Py_BEGIN_ALLOW_THREADS opens a block that
     Py_END_ALLOW_THREADS closes. py_records passes a NULL length, as it finds the end of the
     listing by searching. */
  char* text;
  if (!large(j)) {
    text = list_code(j, length);
  } else {
    Py_BEGIN_ALLOW_THREADS text = list_code(j, length);
    Py_END_ALLOW_THREADS
  }
  /* Setting an exception needs the GIL, so the failure is looked at only after it has been taken
     back. */
  if (text == NULL) PyErr_NoMemory();
  return text;
}

/* Copies the listing into a new str's characters and releases it when it
 * was all ASCII; tells whether it was. */
static int settle(char* to, char** text, size_t n) {
  /* Copying and checking share one pass: each byte is ORed into seen, and a top bit left there at
     the end means that some byte was not ASCII. With n = 20, two rounds move 16 bytes and the
     second loop the last 4. On failure *text stays with the caller, who still needs it for
     decoding. */
  const char* from = *text;
  uint64_t seen = 0;
  size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    /* Going through a local with memcpy keeps the eight-byte steps valid at any alignment of the
       two buffers. */
    uint64_t w;
    memcpy(&w, from + i, 8);
    memcpy(to + i, &w, 8);
    seen |= w;
  }
  for (; i < n; ++i) seen |= (uint8_t)(to[i] = from[i]);
  /* The mask holds the top bit of each of the eight bytes. The single bytes of the tail land in
     the lowest one, which it covers too. */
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
  /* The steps are build, allocate, settle, and a second decoding only when the text was not ASCII.
     Whichever way it goes, the listing from the library is released once, by settle or at the end. */
  size_t length = 0;
  char* text = build(j, &length);
  if (text == NULL) return NULL;
  /* A maximum character of 127 gives a compact str of one byte a character whose contents are
     still unset. Writing into it is allowed only because no other code has seen it yet; for a
     length of 0 nothing is written at all. */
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
      /* The str was created as ASCII and cannot hold other characters, so it is dropped and the
         listing decoded anew. Bytes that are not valid UTF-8 make this a UnicodeDecodeError and a
         NULL result. */
      Py_DECREF(result);
      result = PyUnicode_FromStringAndSize(text, (Py_ssize_t)length);
    }
  }
  /* Here text still holds the listing if the str could not be made or the text was not ASCII;
     after a successful settle it is NULL. */
  nemrik_free(text);
  return result;
}

/* The arguments of disasm and disasm_bytes: the code, then the address and
 * the threads, which only go by keyword. */
static int parse_call(PyObject* args, PyObject* kwargs, const char* format, char** keywords,
                      PyObject** code, job* j) {
  /* Both stay NULL when not given, which the two parsers read as the default. The chain stops at
     the first failure, so its exception is the one the caller sees. In the format, the part after
     $ is keyword-only: threads must be named, while address may also go by position. *code is a
     borrowed reference. */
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

/* A str is read through the UTF-8 form that the str object itself caches; the caller's arguments
   keep that object alive through the call, so no copy is needed even while the GIL is released.
   Other input is exported, listed and released in that order. */
static PyObject* py_disasm(PyObject* module, PyObject* args, PyObject* kwargs) {
  static char* keywords[] = {"hex", "address", "threads", NULL};
  PyObject* code;
  job j = {.hex = 1};
  (void)module;
  if (!parse_call(args, kwargs, "O|O$O:disasm", keywords, &code, &j)) return NULL;
  if (PyUnicode_Check(code)) {
    Py_ssize_t size;
    /* Fails with an exception for a str that has no UTF-8 form, such as one with a lone surrogate. */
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
  /* Released after the listing is complete, since the library reads straight from view.buf; result
     may be NULL here and the export still has to go. */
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
  /* The arguments are parsed before the buffer is exported, so no failure on this path leaves an
     export to release. A str has no buffer interface and is refused with the hint about disasm(). */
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
  /* Once set, this keeps the exporting object alive through view.obj; that member is also the test
     for whether there is something to release. */
  Py_buffer view;   /* the raw bytes; view.obj is NULL without them */
  /* Owned, from build. next_listed searches it with strchr and so relies on its terminating NUL. */
  char* listing;    /* or the listing of a hex text */
  /* Where the next record starts; it moves on only after a record has been made. */
  size_t offset;    /* into the bytes or the listing */
  /* Counts modulo 2**32, so code listed across 0xFFFFFFFF goes on at address 0. */
  uint32_t address; /* of the next instruction of the bytes */
} records_iterator;

/* May run several times: PyBuffer_Release sets view.obj to NULL and the listing is set to NULL
   here. With both gone records_next finds no source, which is how a finished iterator stays
   finished. */
static void records_release(records_iterator* it) {
  if (it->view.obj != NULL) PyBuffer_Release(&it->view);
  nemrik_free(it->listing);
  it->listing = NULL;
}

static int records_traverse(records_iterator* it, visitproc visit, void* arg) {
  /* An instance of a heap type holds a reference to its type, so the collector has to be told
     about it, just as about the buffer's owner below. */
  Py_VISIT(Py_TYPE(it));
  Py_VISIT(it->record_type);
  Py_VISIT(it->view.obj);
  return 0;
}

/* Serves the collector and records_dealloc alike. An iterator that is advanced after this returns
   NULL before it could use record_type. */
static int records_clear(records_iterator* it) {
  records_release(it);
  Py_CLEAR(it->record_type);
  return 0;
}

static void records_dealloc(records_iterator* it) {
  /* The type is read first because tp_free destroys the object, and its reference is dropped last
     because tp_free is reached through it. Untracking comes before the clearing so that the
     collector cannot visit a half-cleared object. */
  PyTypeObject* type = Py_TYPE(it);
  PyObject_GC_UnTrack(it);
  records_clear(it);
  type->tp_free(it);
  Py_DECREF(type);
}

/* A tuple of a tuple subclass (a named tuple) of the n fields, allocated
 * and filled as tuple's own constructor does for subclasses; it takes the
 * fields' references, and fails when one of them is NULL. It holds ints,
 * strs and such tuples only, so it can take part in no cycle and stays out
 * of the collector's way: a list of a million records would otherwise be
 * walked at every full collection. */
static PyObject* make_tuple(PyTypeObject* type, Py_ssize_t n, PyObject* const* fields) {
  /* The fields' references are used up on success and on failure, so callers can put the results
     of constructors into the array unchecked. tp_alloc makes an instance of the subclass with its
     items zeroed; a NULL field is stored like the others, and releasing the tuple copes with it. */
  PyObject* t = type->tp_alloc(type, n);
  int ok = t != NULL;
  for (Py_ssize_t i = 0; i < n; ++i) {
    ok = ok && fields[i] != NULL;
    if (t != NULL) {
      PyTuple_SET_ITEM(t, i, fields[i]);
    } else {
      /* Without a tuple there is no owner for the fields, so they are dropped one by one. */
      Py_XDECREF(fields[i]);
    }
  }
  if (!ok) {
    Py_XDECREF(t);
    return NULL;
  }
  /* tp_alloc hands out a tracked object; this is the step that takes it off the collector's list. */
  PyObject_GC_UnTrack(t);
  return t;
}

/* A record: a record_type of (address, bytes, text, length, remark). */
static PyObject* make_record(PyTypeObject* type, unsigned long address, const char* bytes,
                             size_t bytes_length, const char* text, size_t text_length,
                             unsigned long length, const char* remark, size_t remark_length) {
  PyObject* fields[5] = {
      PyLong_FromUnsignedLong(address),
      PyUnicode_FromStringAndSize(bytes, (Py_ssize_t)bytes_length),
      PyUnicode_FromStringAndSize(text, (Py_ssize_t)text_length),
      PyLong_FromUnsignedLong(length),
      PyUnicode_FromStringAndSize(remark, (Py_ssize_t)remark_length),
  };
  return make_tuple(type, 5, fields);
}

/* Returns NULL without an exception at the end of the bytes or when nothing was decoded, which
   records_next takes as the end. Otherwise it decodes from the current offset up to the end of the
   buffer. */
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
  /* The position moves only when the record exists, so a call that ran out of memory can be
     repeated without losing an instruction. Three bytes decoded at offset 0 and address 0x401000
     leave offset 3 and address 0x401003. */
  if (record != NULL) {
    it->offset += n;
    it->address += (uint32_t)n;
  }
  return record;
}

/* The next "ADDRESS|BYTES|TEXT|LENGTH|REMARK#" of the listing. */
static PyObject* next_listed(records_iterator* it) {
  /* Cuts one record in place. For "00401000|90|nop|1|#" the fields are "00401000", "90", "nop",
     "1" and an empty remark, the '#' is at index 18 and the next record starts at 19. No '#' left
     means the end of the listing. */
  const char* p = it->listing + it->offset;
  const char* end = strchr(p, '#');
  if (end == NULL) return NULL;
  const char* field[5];
  size_t length[5];
  for (int i = 0; i < 5; ++i) {
    /* The search stops at this record's '#', so it cannot run into the next record. The fifth
       field is not searched at all: a bar in the remark stays part of it. If bars are missing, the
       remaining fields come out empty. */
    const char* bar = i < 4 ? memchr(p, '|', (size_t)(end - p)) : NULL;
    const char* stop = bar != NULL ? bar : end;
    field[i] = p;
    length[i] = (size_t)(stop - p);
    p = stop < end ? stop + 1 : end;
  }
  /* strtoul stops at the first character that is no digit of its base, here the '|' or '#' after
     the field, so the numbers need no copy with a NUL. The address is read as hex, the length as
     decimal. */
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
  /* NULL without an exception is the end of iteration: the buffer or the listing is given back at
     once, even if the iterator itself lives on. After an error they are kept, and the next call
     tries the same record again. */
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

/* Instances can only come from py_records, which sets the fields that the slots rely on. HAVE_GC
   goes with PyObject_GC_New there and with the traverse and clear slots. */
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

/* Checks its arguments first, then sets up the iterator. Raw bytes are only exported here and
   decoded later, but hex text is listed in full, so running out of memory for that listing is
   reported by records() and not by the first step of the loop. */
static PyObject* py_records(PyObject* module, PyObject* const* args, Py_ssize_t nargs) {
  uint32_t address;
  if (nargs != 3) {
    PyErr_Format(PyExc_TypeError, "records() takes 3 arguments (%zd given)", nargs);
    return NULL;
  }
  PyObject* code = args[0];
  PyObject* type = args[2];
  /* make_tuple fills the record through tuple's own item slots, so a type that does not derive
     from tuple must not get any further. */
  if (!PyType_Check(type) || !PyType_IsSubtype((PyTypeObject*)type, &PyTuple_Type)) {
    PyErr_SetString(PyExc_TypeError, "records() argument 'record_type' must be a tuple subclass");
    return NULL;
  }
  if (!parse_address(args[1], &address)) return NULL;
  /* The memory comes back with only the object header set. Each field has to get a value before
     the collector or records_dealloc may look at it. */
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
    /* A failed conversion to UTF-8 is caught before build could read from NULL. build may release
       the GIL, but the iterator is not tracked yet, so a collection in another thread does not
       visit it. */
    ok = text != NULL && (it->listing = build(&j, NULL)) != NULL;
  } else {
    ok = get_buffer(code, &it->view,
                    "records() argument 'code' must be a bytes-like object or a str of hex");
    /* A failed get_buffer leaves no export to release, and this makes records_dealloc see that. */
    if (!ok) it->view.obj = NULL;
  }
  /* Tracked only now that the fields are valid, and on the failure path too, where Py_CLEAR then
     destroys the iterator through records_dealloc and makes the return value NULL. */
  PyObject_GC_Track(it);
  if (!ok) Py_CLEAR(it);
  return (PyObject*)it;
}

/* ---------------------------------------------------------------------
 * Instructions: each an object that holds the library's nemrik_instruction
 * and makes its attributes when they are read; the text, the remark and the
 * hex of the bytes on the first read of any of them.
 * ------------------------------------------------------------------- */

typedef struct {
  PyObject ob_base;
  /* Set together with remark and hex by formatted, so text alone tells whether the three are
     there. */
  PyObject* text; /* NULL until formatted */
  PyObject* remark;
  PyObject* hex;
  nemrik_instruction insn;
} instruction_object;

/* Works because the type was made with PyType_FromModuleAndSpec and cannot be subclassed:
   Py_TYPE(self) is the very type that is tied to the module. */
static module_state* instruction_state(PyObject* self) {
  return (module_state*)PyType_GetModuleState(Py_TYPE(self));
}

/* The three strs may still be NULL if none was ever read. PyObject_Free matches the PyObject_New
   in instructions_next, and the type's reference goes last. */
static void instruction_dealloc(instruction_object* self) {
  PyTypeObject* type = Py_TYPE(self);
  Py_XDECREF(self->text);
  Py_XDECREF(self->remark);
  Py_XDECREF(self->hex);
  PyObject_Free(self);
  Py_DECREF(type);
}

/* Makes the three strs in one go and stores them only when all were made. After a failure the
   object is still unformatted, and the next read tries again. Returns 0 with an exception set. */
static int formatted(instruction_object* self) {
  if (self->text != NULL) return 1;
  nemrik_record r;
  if (nemrik_format_instruction(&self->insn, &r) == 0) {
    PyErr_SetString(PyExc_SystemError, "an instruction that does not format");
    return 0;
  }
  PyObject* text = PyUnicode_FromStringAndSize(r.text, r.text_length);
  PyObject* remark = PyUnicode_FromStringAndSize(r.remark, r.remark_length);
  PyObject* hex = PyUnicode_FromStringAndSize(r.bytes, r.bytes_length);
  if (text == NULL || remark == NULL || hex == NULL) {
    Py_XDECREF(text);
    Py_XDECREF(remark);
    Py_XDECREF(hex);
    return 0;
  }
  self->text = text;
  self->remark = remark;
  self->hex = hex;
  return 1;
}

/* The item id of a tuple of names, as a new reference. */
static PyObject* name_of(PyObject* names, unsigned id) {
  /* An id beyond the table gives None and no error, so a caller can pass the library's number as
     it is. */
  if (id >= (unsigned)PyTuple_GET_SIZE(names)) Py_RETURN_NONE;
  PyObject* name = PyTuple_GET_ITEM(names, id);
  Py_INCREF(name);
  return name;
}

/* Gives a borrowed reference, or NULL with an exception when register_types has not been called. */
static PyObject* kit_type(PyObject* self, int which) {
  PyObject* type = instruction_state(self)->kit[which];
  if (type == NULL) PyErr_SetString(PyExc_RuntimeError, "nemrik: the package set up no types");
  return type;
}

static PyObject* get_address(instruction_object* self, void* c) {
  (void)c;
  return PyLong_FromUnsignedLong(self->insn.address);
}
static PyObject* get_length(instruction_object* self, void* c) {
  (void)c;
  return PyLong_FromUnsignedLong(self->insn.length);
}
static PyObject* get_target(instruction_object* self, void* c) {
  (void)c;
  /* Only these three flows have a target to report; for the others the field is not read and the
     attribute is None. */
  const unsigned f = self->insn.flow;
  if (f != NEMRIK_FLOW_JUMP && f != NEMRIK_FLOW_BRANCH && f != NEMRIK_FLOW_CALL) Py_RETURN_NONE;
  return PyLong_FromUnsignedLong(self->insn.target);
}
static PyObject* get_mnemonic(instruction_object* self, void* c) {
  (void)c;
  return name_of(instruction_state((PyObject*)self)->mnemonics, self->insn.mnemonic);
}
static PyObject* get_mnemonic_id(instruction_object* self, void* c) {
  (void)c;
  return PyLong_FromUnsignedLong(self->insn.mnemonic);
}
static PyObject* get_flow(instruction_object* self, void* c) {
  (void)c;
  return name_of(instruction_state((PyObject*)self)->flows, self->insn.flow);
}
static PyObject* get_status(instruction_object* self, void* c) {
  (void)c;
  PyObject* type = kit_type((PyObject*)self, KIT_STATUS);
  /* Calls the registered type with the status bits as one unsigned number, as in Status(0). */
  return type == NULL ? NULL : PyObject_CallFunction(type, "I", (unsigned)self->insn.status);
}
static PyObject* get_isa(instruction_object* self, void* c) {
  (void)c;
  PyObject* name = instruction_state((PyObject*)self)->classic;
  Py_INCREF(name);
  return name;
}
static PyObject* get_prefix_count(instruction_object* self, void* c) {
  (void)c;
  return PyLong_FromUnsignedLong(self->insn.prefix_count);
}
static PyObject* get_prefixes(instruction_object* self, void* c) {
  (void)c;
  /* The total is clamped to the size of the array, so with more prefixes than it holds the
     attribute gives the first NEMRIK_PREFIXES_MAX of them. */
  const size_t n = self->insn.prefix_total;
  return PyBytes_FromStringAndSize((const char*)self->insn.prefixes,
                                   (Py_ssize_t)(n < NEMRIK_PREFIXES_MAX ? n : NEMRIK_PREFIXES_MAX));
}
static PyObject* get_bytes(instruction_object* self, void* c) {
  (void)c;
  /* Clamped like the prefixes, so a length above the array's size cannot read past it. The length
     attribute still gives the unclamped number. */
  const size_t n = self->insn.length;
  return PyBytes_FromStringAndSize(
      (const char*)self->insn.bytes,
      (Py_ssize_t)(n < NEMRIK_INSTRUCTION_BYTES_MAX ? n : NEMRIK_INSTRUCTION_BYTES_MAX));
}

/* text, remark and hex: the field at offset `c` after formatting. */
static PyObject* get_formatted(instruction_object* self, void* c) {
  if (!formatted(self)) return NULL;
  /* The getset table stores a field's offset in the closure pointer, so this one getter serves
     three attributes. formatted has to come first, as the fields are NULL before it. */
  PyObject* value = *(PyObject**)((char*)self + (size_t)c);
  Py_INCREF(value);
  return value;
}

static PyObject* get_record(instruction_object* self, void* c) {
  (void)c;
  PyObject* type = kit_type((PyObject*)self, KIT_RECORD);
  /* Both checks come before any reference is taken, so this return has nothing to undo. */
  if (type == NULL || !formatted(self)) return NULL;
  /* make_tuple takes over the references it is given, while the instruction keeps its own strs;
     hence one more for each. */
  Py_INCREF(self->hex);
  Py_INCREF(self->text);
  Py_INCREF(self->remark);
  PyObject* fields[5] = {PyLong_FromUnsignedLong(self->insn.address), self->hex, self->text,
                         PyLong_FromUnsignedLong(self->insn.length), self->remark};
  return make_tuple((PyTypeObject*)type, 5, fields);
}

static PyObject* register_name(module_state* st, unsigned id) {
  if (id == NEMRIK_REGISTER_NONE) Py_RETURN_NONE;
  return name_of(st->registers, id);
}

/* Builds the tuple (kind, size, reg, imm, mem, selector, offset), in which the operand's kind
   decides what is filled. An immediate 5 gives ("immediate", size, None, 5, None, None, None). */
static PyObject* make_operand(PyObject* self, const nemrik_operand* o) {
  module_state* st = instruction_state(self);
  PyObject* operand_type = kit_type(self, KIT_OPERAND);
  PyObject* memory_type = kit_type(self, KIT_MEMORY);
  if (operand_type == NULL || memory_type == NULL) return NULL;
  PyObject* reg = Py_None;
  PyObject* imm = Py_None;
  PyObject* mem = Py_None;
  PyObject* selector = Py_None;
  PyObject* offset = Py_None;
  /* One reference to None for each of the five optional fields, since make_tuple will take one
     from each. A case that fills a field first drops the None it replaces; if the new value could
     not be made, the NULL makes make_tuple fail and release the rest. */
  Py_INCREF(Py_None);
  Py_INCREF(Py_None);
  Py_INCREF(Py_None);
  Py_INCREF(Py_None);
  Py_INCREF(Py_None);
  switch (o->kind) {
    case NEMRIK_OPERAND_REGISTER:
      Py_DECREF(reg);
      reg = register_name(st, o->reg);
      break;
    case NEMRIK_OPERAND_IMMEDIATE:
    /* A target shares the imm field with plain immediates, so only the kind tells the two apart. */
    case NEMRIK_OPERAND_TARGET:
      Py_DECREF(imm);
      imm = PyLong_FromLongLong(o->imm);
      break;
    case NEMRIK_OPERAND_MEMORY: {
      const nemrik_memory* m = &o->mem;
      /* The inner tuple holds segment, base, index, scale, displacement, displacement size and
         address size, in that order. Registers that are absent become None through register_name. */
      PyObject* fields[7] = {
          register_name(st, m->segment),    register_name(st, m->base),
          register_name(st, m->index),      PyLong_FromLong(m->scale),
          PyLong_FromLong(m->displacement), PyLong_FromLong(m->displacement_size),
          PyLong_FromLong(m->address_size),
      };
      Py_DECREF(mem);
      mem = make_tuple((PyTypeObject*)memory_type, 7, fields);
      break;
    }
    case NEMRIK_OPERAND_FAR:
      Py_DECREF(selector);
      Py_DECREF(offset);
      selector = PyLong_FromLong(o->selector);
      offset = PyLong_FromUnsignedLong(o->offset);
      break;
    /* Such an operand keeps None in the five fields and carries just its kind and size. */
    default:
      break;
  }
  PyObject* fields[7] = {
      name_of(st->kinds, o->kind), PyLong_FromLong(o->size), reg, imm, mem, selector, offset};
  return make_tuple((PyTypeObject*)operand_type, 7, fields);
}

static PyObject* get_operands(instruction_object* self, void* c) {
  (void)c;
  /* Limited to four operands, whatever the count says. The tuple is built anew at each read, so a
     caller that needs it repeatedly does well to keep it. */
  const unsigned n = self->insn.operand_count < 4 ? self->insn.operand_count : 4;
  PyObject* operands = PyTuple_New(n);
  if (operands == NULL) return NULL;
  for (unsigned i = 0; i < n; ++i) {
    PyObject* operand = make_operand((PyObject*)self, &self->insn.operands[i]);
    if (operand == NULL) {
      /* Releasing a partly filled tuple is fine: the slots not reached yet are NULL. */
      Py_DECREF(operands);
      return NULL;
    }
    PyTuple_SET_ITEM(operands, i, operand);
  }
  return operands;
}

/* For a nop at 0x401000 this gives "<Instruction 00401000 nop>". Formatting may fail, and then
   repr raises that error. */
static PyObject* instruction_repr(instruction_object* self) {
  if (!formatted(self)) return NULL;
  char address[16];
  snprintf(address, sizeof address, "%08X", (unsigned)self->insn.address);
  return PyUnicode_FromFormat("<Instruction %s %U>", address, self->text);
}

/* No entry has a setter, so the attributes are read-only. The last member of an entry is the
   closure: the offset of a field for the three that get_formatted serves, NULL for the others. */
static PyGetSetDef instruction_getset[] = {
    {"address", (getter)get_address, NULL, "the instruction's address", NULL},
    {"length", (getter)get_length, NULL, "its length in bytes, prefixes included", NULL},
    {"bytes", (getter)get_bytes, NULL, "its bytes (00 where the input ended)", NULL},
    {"text", (getter)get_formatted, NULL, "the instruction in Intel syntax, as listed",
     (void*)offsetof(instruction_object, text)},
    {"remark", (getter)get_formatted, NULL, "the record's remark; usually ''",
     (void*)offsetof(instruction_object, remark)},
    {"hex", (getter)get_formatted, NULL, "its bytes in hex as listed, prefixes written '66:'",
     (void*)offsetof(instruction_object, hex)},
    {"mnemonic", (getter)get_mnemonic, NULL,
     "the mnemonic: 'mov', 'jz' (MNEMONICS[0] when invalid)", NULL},
    {"mnemonic_id", (getter)get_mnemonic_id, NULL, "the mnemonic's id (nemrik.MNEMONICS)", NULL},
    {"flow", (getter)get_flow, NULL, "how control goes on: 'next', 'jump', 'call'...", NULL},
    {"target", (getter)get_target, NULL, "the target of a jump, branch or call, else None", NULL},
    {"operands", (getter)get_operands, NULL, "the operands, as Operand named tuples", NULL},
    {"status", (getter)get_status, NULL, "Status flags; Status(0) for a valid instruction", NULL},
    {"isa", (getter)get_isa, NULL, "the instruction set it was decoded in: 'classic'", NULL},
    {"prefix_count", (getter)get_prefix_count, NULL, "the prefixes counted apart, as listed", NULL},
    {"prefixes", (getter)get_prefixes, NULL, "its prefix bytes", NULL},
    {"record", (getter)get_record, NULL, "the record of the listing, as records() gives it", NULL},
    {NULL, NULL, NULL, NULL, NULL},
};

static PyType_Slot instruction_slots[] = {
    {Py_tp_doc, "One decoded instruction; its attributes are made when they are read."},
    {Py_tp_dealloc, instruction_dealloc},
    {Py_tp_repr, instruction_repr},
    {Py_tp_getset, instruction_getset},
    {0, NULL},
};

/* Without HAVE_GC, since an instruction refers to strs and plain data only and can be in no cycle.
   This has to agree with PyObject_New and PyObject_Free, and a field that could refer to arbitrary
   objects would need the collector's support. */
static PyType_Spec instruction_spec = {
    .name = "nemrik.Instruction",
    .basicsize = sizeof(instruction_object),
    .flags = Py_TPFLAGS_DEFAULT | Py_TPFLAGS_DISALLOW_INSTANTIATION,
    .slots = instruction_slots,
};

/* The iterator of instructions(): the caller's buffer held until the end. */
typedef struct {
  PyObject ob_base;
  Py_buffer view; /* view.obj is NULL once released */
  size_t offset;
  uint32_t address;
} instructions_iterator;

static int instructions_traverse(instructions_iterator* it, visitproc visit, void* arg) {
  Py_VISIT(Py_TYPE(it));
  Py_VISIT(it->view.obj);
  return 0;
}

/* Gives back the export if it is still held. PyBuffer_Release sets view.obj to NULL, so a second
   run does nothing and instructions_next then reports the end. */
static int instructions_clear(instructions_iterator* it) {
  if (it->view.obj != NULL) PyBuffer_Release(&it->view);
  return 0;
}

/* Same order as in records_dealloc: untrack, clear, free, and the type's reference last. */
static void instructions_dealloc(instructions_iterator* it) {
  PyTypeObject* type = Py_TYPE(it);
  PyObject_GC_UnTrack(it);
  instructions_clear(it);
  type->tp_free(it);
  Py_DECREF(type);
}

/* NULL without an exception ends the iteration. The export is released as soon as the offset
   reaches the size, so a bytearray can be resized again while the iterator still exists; an empty
   buffer ends at the first call. */
static PyObject* instructions_next(instructions_iterator* it) {
  if (it->view.obj == NULL) return NULL;
  const size_t size = (size_t)it->view.len;
  if (it->offset >= size) {
    PyBuffer_Release(&it->view);
    return NULL;
  }
  /* The iterator's type leads to the module's state, and that to the Instruction type of the same
     module. */
  PyTypeObject* type = ((module_state*)PyType_GetModuleState(Py_TYPE(it)))->instruction_type;
  instruction_object* insn = PyObject_New(instruction_object, type);
  if (insn == NULL) return NULL;
  /* PyObject_New sets only the object header. formatted and instruction_dealloc both test these
     pointers, so they must be NULL before the object is used. */
  insn->text = insn->remark = insn->hex = NULL;
  /* Fills the struct inside the object directly and returns how far to move on. What is left of
     the buffer is at least one byte here. */
  const size_t n = nemrik_decode_instruction((const uint8_t*)it->view.buf + it->offset,
                                             size - it->offset, it->address, &insn->insn);
  it->offset += n;
  it->address += (uint32_t)n;
  return (PyObject*)insn;
}

static PyType_Slot instructions_slots[] = {
    {Py_tp_doc, "Iterator over the instructions of raw bytes, decoded as it advances."},
    {Py_tp_dealloc, instructions_dealloc},
    {Py_tp_traverse, instructions_traverse},
    {Py_tp_clear, instructions_clear},
    {Py_tp_iter, PyObject_SelfIter},
    {Py_tp_iternext, instructions_next},
    {0, NULL},
};

static PyType_Spec instructions_spec = {
    .name = "nemrik._nemrik.instructions_iterator",
    .basicsize = sizeof(instructions_iterator),
    .flags = Py_TPFLAGS_DEFAULT | Py_TPFLAGS_HAVE_GC | Py_TPFLAGS_DISALLOW_INSTANTIATION,
    .slots = instructions_slots,
};

PyDoc_STRVAR(instructions_doc,
             "instructions($module, code, address, /)\n--\n\n"
             "An iterator over the instructions of raw bytes (a bytes-like object),\n"
             "decoded one at a time as it advances.");

/* Only exports the buffer and notes the start; decoding happens in instructions_next. The iterator
   is allocated before the export, so one failure path has to undo a half-made object. */
static PyObject* py_instructions(PyObject* module, PyObject* const* args, Py_ssize_t nargs) {
  uint32_t address;
  if (nargs != 2) {
    PyErr_Format(PyExc_TypeError, "instructions() takes 2 arguments (%zd given)", nargs);
    return NULL;
  }
  if (!parse_address(args[1], &address)) return NULL;
  instructions_iterator* it =
      PyObject_GC_New(instructions_iterator, state_of(module)->instructions_type);
  if (it == NULL) return NULL;
  it->offset = 0;
  it->address = address;
  /* A str gets a message of its own because hex text is accepted by records() and disasm() but not
     here. */
  if (!get_buffer(args[0], &it->view,
                  PyUnicode_Check(args[0])
                      ? "instructions() argument 'code' must be a bytes-like object, not str "
                        "(bytes.fromhex(text) reads hex)"
                      : "instructions() argument 'code' must be a bytes-like object")) {
    /* The memory was not zeroed and a refused type leaves view untouched, so without this the
       dealloc below would release an export that does not exist. */
    it->view.obj = NULL;
    PyObject_GC_Track(it);
    Py_DECREF(it);
    return NULL;
  }
  PyObject_GC_Track(it);
  return (PyObject*)it;
}

PyDoc_STRVAR(register_types_doc,
             "register_types($module, record, operand, memory, status, /)\n--\n\n"
             "The package's Record, Operand and Memory named tuples and its Status\n"
             "flags, which the instructions' attributes are made of.");

static PyObject* py_register_types(PyObject* module, PyObject* const* args, Py_ssize_t nargs) {
  if (nargs != KIT_SIZE) {
    PyErr_Format(PyExc_TypeError, "register_types() takes %d arguments (%zd given)", KIT_SIZE,
                 nargs);
    return NULL;
  }
  /* The arguments are all checked before any is stored, so a bad one leaves the earlier types in
     place. The first three must derive from tuple because make_tuple fills them as tuples: Record
     with 5 items, Operand and Memory with 7 each, which their field lists have to match. */
  for (int i = 0; i < KIT_SIZE; ++i) {
    if (!PyType_Check(args[i]) ||
        (i != KIT_STATUS && !PyType_IsSubtype((PyTypeObject*)args[i], &PyTuple_Type))) {
      PyErr_SetString(PyExc_TypeError, "register_types() takes three tuple types and a type");
      return NULL;
    }
  }
  module_state* st = state_of(module);
  for (int i = 0; i < KIT_SIZE; ++i) {
    /* The new reference is taken before the old one is dropped, so registering the same type again
       cannot destroy it in between. */
    Py_INCREF(args[i]);
    Py_XSETREF(st->kit[i], args[i]);
  }
  Py_RETURN_NONE;
}

/* A tuple of the names that name(id) gives for id in 0..count-1, as str;
 * NULL names (and the empty one of id 0 when none_first) as None. */
static PyObject* names(const char* (*name)(unsigned), unsigned count, int none_first) {
  PyObject* t = PyTuple_New(count);
  if (t == NULL) return NULL;
  for (unsigned i = 0; i < count; ++i) {
    const char* s = name(i);
    PyObject* item;
    if (s == NULL || (none_first && i == 0)) {
      item = Py_None;
      Py_INCREF(item);
    } else {
      /* Interned, so that equal names are one object however many instructions refer to them. */
      item = PyUnicode_InternFromString(s);
    }
    if (item == NULL) {
      Py_DECREF(t);
      return NULL;
    }
    PyTuple_SET_ITEM(t, i, item);
  }
  return t;
}

/* The position in the table is the operand kind, so its order must follow the NEMRIK_OPERAND_
   numbers. module_exec asks for names up to NEMRIK_OPERAND_FAR; a kind beyond the table gives
   NULL, which names() turns into None. */
static const char* operand_kind_name(unsigned kind) {
  static const char* const kKinds[] = {"none", "register", "memory", "immediate", "target", "far"};
  return kind < sizeof kKinds / sizeof kKinds[0] ? kKinds[kind] : NULL;
}

/* A name from a file as a str: bytes that are not UTF-8 become U+FFFD, as
 * a page's TextDecoder makes them. */
static PyObject* file_text(const char* s) {
  return PyUnicode_DecodeUTF8(s, (Py_ssize_t)strlen(s), "replace");
}

/* A section as read_file gives it, or NULL. */
static PyObject* section_tuple(const nemrik_section* s, const uint8_t* data) {
  /* Builds the symbols first, then the section around them. Everything is copied into Python
     objects, because the structs belong to the open file that py_read_file closes. */
  PyObject* symbols = PyTuple_New(s->symbol_count);
  if (symbols == NULL) return NULL;
  for (uint32_t k = 0; k < s->symbol_count; ++k) {
    const nemrik_symbol* y = &s->symbols[k];
    /* N hands the name's reference over to the tuple. If file_text failed, its NULL makes
       Py_BuildValue fail with that exception still set. */
    PyObject* symbol = Py_BuildValue("(NII)", file_text(y->name), y->address, y->size);
    if (symbol == NULL) {
      Py_DECREF(symbols);
      return NULL;
    }
    PyTuple_SET_ITEM(symbols, k, symbol);
  }
  /* The library's pointer points into the caller's data, so the difference is the offset there. A
     section without bytes gets 0, which alone does not tell it from one that starts at 0. */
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

/* Reads the file in the caller's buffer, turns the library's tables into tuples and releases
   everything at done. A file that cannot be read is no Python exception: its status and error text
   are part of the result. */
static PyObject* py_read_file(PyObject* module, PyObject* const* args, Py_ssize_t nargs) {
  (void)module;
  if (nargs != 2) {
    PyErr_Format(PyExc_TypeError, "read_file() takes 2 arguments (%zd given)", nargs);
    return NULL;
  }
  /* Converted before the buffer is exported, so this return has no export to release. */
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
  /* Treated as running out of memory; other problems are found in the status of the file object. */
  if (f == NULL) {
    PyErr_NoMemory();
    goto done;
  }
  size_t n = 0, listed = 0;
  /* Both arrays belong to f, so it must stay open until the tuples below are finished. */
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
  /* Translates the listing order into positions in the section table. If the table has the indexes
     1, 2, 3 and the listing order is 3, 1, the result is (2, 0). */
  for (size_t i = 0; i < listed; ++i) {
    /* Its position in the table: the section with the same index. */
    size_t k = 0;
    while (k < n && all[k].index != in_order[i].index) ++k;
    PyObject* position = PyLong_FromSize_t(k);
    if (position == NULL) goto done;
    PyTuple_SET_ITEM(code, (Py_ssize_t)i, position);
  }
  /* O adds references of its own for sections and code, so the ones held here are dropped at done
     on success and failure alike. With N they would be released twice. */
  result = Py_BuildValue("(iNsIOO)", nemrik_file_status(f), file_text(nemrik_file_error(f)),
                         nemrik_file_kind(f), nemrik_file_entry(f), sections, code);
done:
  /* Reached by success and by each failure after the export; what was not made yet is NULL. The
     file is closed before the buffer goes, as its sections point into it. */
  Py_XDECREF(sections);
  Py_XDECREF(code);
  nemrik_close_file(f);
  PyBuffer_Release(&view);
  return result;
}

PyDoc_STRVAR(read_text_doc,
             "read_text($module, text, /)\n--\n\n"
             "What the library's reader of pasted text makes of text (a str, read\n"
             "through its UTF-8 form, or a bytes-like object): (bytes, form,\n"
             "problem, lines, problems, offset, length, message), form and problem\n"
             "the library's numbers, offset and length those of the first problem\n"
             "in characters of a str (in bytes of anything else).");

/* The characters of a str's UTF-8 form that start before `end`. */
static size_t characters_before(const char* utf8, size_t end) {
  size_t n = 0;
  /* UTF-8 continuation bytes have the form 10xxxxxx and are skipped, so each character counts
     once, at its first byte. For the bytes C3 A9 39 and end 3 the result is 2. */
  for (size_t i = 0; i < end; ++i) n += ((unsigned char)utf8[i] & 0xC0) != 0x80;
  return n;
}

/* Reads the text into a bytes object of the largest possible size, asks for the message, then
   trims the object. The input stays valid until done because the message quotes from it. */
static PyObject* py_read_text(PyObject* module, PyObject* const* args, Py_ssize_t nargs) {
  (void)module;
  if (nargs != 1) {
    PyErr_Format(PyExc_TypeError, "read_text() takes 1 argument (%zd given)", nargs);
    return NULL;
  }
  /* A NULL obj marks the str case, in which there is no export to release at done. */
  Py_buffer view = {.obj = NULL};
  const char* text;
  size_t length;
  const int is_str = PyUnicode_Check(args[0]);
  if (is_str) {
    Py_ssize_t n;
    text = PyUnicode_AsUTF8AndSize(args[0], &n);
    if (text == NULL) return NULL;
    length = (size_t)n;
  } else {
    if (!get_buffer(args[0], &view,
                    "read_text() argument 'text' must be str or a bytes-like object"))
      return NULL;
    text = (const char*)view.buf;
    length = (size_t)view.len;
  }
  PyObject* result = NULL;
  char* message = NULL;
  /* Passing NULL leaves the contents unset for the library to fill, which saves a copy. The size
     is the upper bound for this length; what is really used is known only from r.size. */
  PyObject* bytes = PyBytes_FromStringAndSize(NULL, (Py_ssize_t)NEMRIK_TEXT_BYTES_MAX(length));
  if (bytes == NULL) goto done;
  uint8_t* out = (uint8_t*)PyBytes_AS_STRING(bytes);
  nemrik_text_reading r;
  const char* in = length ? text : NULL;
  if (length < GIL_RELEASE_MIN_BYTES) {
    nemrik_read_text(in, length, out, NEMRIK_TEXT_BYTES_MAX(length), &r);
  } else {
    Py_BEGIN_ALLOW_THREADS nemrik_read_text(in, length, out, NEMRIK_TEXT_BYTES_MAX(length), &r);
    Py_END_ALLOW_THREADS
  }
  /* Called twice: without a buffer it only tells the length of the message, then it writes into a
     block with one byte more for the NUL. */
  const size_t size = nemrik_text_message(&r, in, length, NULL, 0);
  message = (char*)malloc(size + 1);
  if (message == NULL) {
    PyErr_NoMemory();
    goto done;
  }
  nemrik_text_message(&r, in, length, message, size + 1);
  /* Resizing is permitted because this is the sole reference to the object. On failure it is
     released and bytes set to NULL, which Py_XDECREF at done allows for. */
  if (_PyBytes_Resize(&bytes, (Py_ssize_t)r.size) < 0) goto done;
  size_t offset = r.offset, piece = r.length;
  /* The library counts bytes, a Python caller indexes characters. If "éa" stands before the
     problem, byte offset 3 becomes 2. The piece is counted from its own start, so its length is
     converted independently of the offset. */
  if (is_str) {
    offset = characters_before(text, r.offset);
    piece = characters_before(text + r.offset, r.length);
  }
  /* The piece it quotes comes from the text: bytes need not be UTF-8. */
  PyObject* said = PyUnicode_DecodeUTF8(message, (Py_ssize_t)size, "replace");
  if (said == NULL) goto done;
  /* O for bytes, whose reference is dropped at done, but N for said, which is handed over here and
     must not be released again. */
  result = Py_BuildValue("(OIInnnnN)", bytes, r.form, r.problem, (Py_ssize_t)r.lines,
                         (Py_ssize_t)r.problems, (Py_ssize_t)offset, (Py_ssize_t)piece, said);
done:
  Py_XDECREF(bytes);
  free(message);
  if (view.obj != NULL) PyBuffer_Release(&view);
  return result;
}

/* The flags have to match each function's signature: METH_FASTCALL functions get an array and a
   count, the keyword ones a tuple and a dict. The detour through void (*)(void) hides the
   signature from the compiler, so it will not notice a mismatch. */
static PyMethodDef methods[] = {
    {"disasm", (PyCFunction)(void (*)(void))py_disasm, METH_VARARGS | METH_KEYWORDS, disasm_doc},
    {"disasm_bytes", (PyCFunction)(void (*)(void))py_disasm_bytes, METH_VARARGS | METH_KEYWORDS,
     disasm_bytes_doc},
    {"records", (PyCFunction)(void (*)(void))py_records, METH_FASTCALL, records_doc},
    {"read_file", (PyCFunction)(void (*)(void))py_read_file, METH_FASTCALL, read_file_doc},
    {"read_text", (PyCFunction)(void (*)(void))py_read_text, METH_FASTCALL, read_text_doc},
    {"instructions", (PyCFunction)(void (*)(void))py_instructions, METH_FASTCALL, instructions_doc},
    {"register_types", (PyCFunction)(void (*)(void))py_register_types, METH_FASTCALL,
     register_types_doc},
    {NULL, NULL, 0, NULL},
};

/* A tuple of names that only the module holds. */
static int add_names(PyObject* module, const char* what, const char* (*name)(unsigned),
                     unsigned count) {
  PyObject* t = names(name, count, 0);
  if (t == NULL) return -1;
  /* PyModule_AddObjectRef takes a reference of its own, so the one from names() is dropped whether
     or not it succeeded. */
  const int added = PyModule_AddObjectRef(module, what, t);
  Py_DECREF(t);
  return added;
}

/* Fills the state, then checks all of it in one condition before publishing the names. On failure
   it returns -1 with the exception set; what was already stored stays in the state, for
   module_clear to release. */
static int module_exec(PyObject* module) {
  module_state* state = state_of(module);
  /* Tying the types to the module is what makes PyType_GetModuleState work in the methods that
     receive only an object. */
  state->records_type = (PyTypeObject*)PyType_FromModuleAndSpec(module, &records_spec, NULL);
  state->instructions_type =
      (PyTypeObject*)PyType_FromModuleAndSpec(module, &instructions_spec, NULL);
  state->instruction_type =
      (PyTypeObject*)PyType_FromModuleAndSpec(module, &instruction_spec, NULL);
  state->mnemonics = names(nemrik_mnemonic_name, NEMRIK_MNEMONIC_COUNT, 0);
  state->flows = names(nemrik_flow_name, NEMRIK_FLOW_COUNT, 0);
  /* The last argument turns the empty name of id 0 into None, so that the ids still index the
     tuple directly. */
  state->registers = names(nemrik_register_name, NEMRIK_REGISTER_COUNT, 1);
  state->kinds = names(operand_kind_name, NEMRIK_OPERAND_FAR + 1, 0);
  state->classic = PyUnicode_InternFromString("classic");
  if (state->records_type == NULL || state->instructions_type == NULL ||
      state->instruction_type == NULL || state->mnemonics == NULL || state->flows == NULL ||
      state->registers == NULL || state->kinds == NULL || state->classic == NULL ||
      PyModule_AddObjectRef(module, "Instruction", (PyObject*)state->instruction_type) < 0 ||
      PyModule_AddObjectRef(module, "MNEMONICS", state->mnemonics) < 0 ||
      PyModule_AddObjectRef(module, "FLOWS", state->flows) < 0 ||
      PyModule_AddObjectRef(module, "REGISTERS", state->registers) < 0 ||
      add_names(module, "TEXT_FORM_NAMES", nemrik_text_form_name, NEMRIK_FORM_COUNT) < 0 ||
      add_names(module, "TEXT_PROBLEM_NAMES", nemrik_text_problem_name, NEMRIK_TEXT_PROBLEM_COUNT) <
          0 ||
      PyModule_AddIntConstant(module, "DEFAULT_ADDRESS", NEMRIK_DEFAULT_ADDRESS) < 0 ||
      PyModule_AddStringConstant(module, "VERSION", nemrik_version()) < 0) {
    return -1;
  }
  return 0;
}

/* The types refer back to the module that holds them here, a cycle that only the collector can
   break, so it has to see each reference in the state. */
static int module_traverse(PyObject* module, visitproc visit, void* arg) {
  module_state* st = state_of(module);
  Py_VISIT(st->records_type);
  Py_VISIT(st->instructions_type);
  Py_VISIT(st->instruction_type);
  Py_VISIT(st->mnemonics);
  Py_VISIT(st->flows);
  Py_VISIT(st->registers);
  Py_VISIT(st->kinds);
  Py_VISIT(st->classic);
  for (int i = 0; i < KIT_SIZE; ++i) Py_VISIT(st->kit[i]);
  return 0;
}

/* Py_CLEAR leaves NULL behind, so this can run for the collector and once more from module_free. */
static int module_clear(PyObject* module) {
  module_state* st = state_of(module);
  Py_CLEAR(st->records_type);
  Py_CLEAR(st->instructions_type);
  Py_CLEAR(st->instruction_type);
  Py_CLEAR(st->mnemonics);
  Py_CLEAR(st->flows);
  Py_CLEAR(st->registers);
  Py_CLEAR(st->kinds);
  Py_CLEAR(st->classic);
  for (int i = 0; i < KIT_SIZE; ++i) Py_CLEAR(st->kit[i]);
  return 0;
}

static void module_free(void* module) {
  /* Needed for a module that goes away without the collector having cleared it. */
  module_clear((PyObject*)module);
}

static PyModuleDef_Slot module_slots[] = {
    {Py_mod_exec, module_exec},
    {0, NULL},
};

/* A nonzero m_size gives each module object its own state, so the C code keeps no Python objects
   in global variables. */
static struct PyModuleDef module_def = {
    PyModuleDef_HEAD_INIT,
    .m_name = "nemrik._nemrik",
    .m_doc = "Nemrik's C interface: listings, instructions and executable files.",
    .m_size = sizeof(module_state),
    .m_methods = methods,
    .m_slots = module_slots,
    .m_traverse = module_traverse,
    .m_clear = module_clear,
    .m_free = module_free,
};

PyMODINIT_FUNC PyInit__nemrik(void) {
  /* Returns the definition and not a module: the import system creates the module from it and then
     runs module_exec. */
  return PyModuleDef_Init(&module_def);
}
