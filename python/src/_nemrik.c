/*
 * nemrik._nemrik: Nemrik's C interface for Python.
 *
 * disasm and disasm_bytes hand the caller's memory straight to the library
 * (a str through its UTF-8 form, anything else through the buffer protocol,
 * never copied) and build the listing without the GIL. records walks raw
 * bytes one instruction at a time with nemrik_decode and gives a record
 * type's tuples; the package wraps it with the Record type.
 */
#define PY_SSIZE_T_CLEAN
#include <Python.h>
#include <stdint.h>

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

/* Reads an address: any integer (an object with __index__) in 0..2^32-1. */
static int parse_address(PyObject* obj, uint32_t* out) {
  if (obj == NULL) {
    *out = NEMRIK_DEFAULT_ADDRESS;
    return 1;
  }
  if (!PyIndex_Check(obj)) {
    PyErr_Format(PyExc_TypeError, "address must be an int, not %.200s", Py_TYPE(obj)->tp_name);
    return 0;
  }
  PyObject* value = PyNumber_Index(obj);
  if (value == NULL) return 0;
  int overflow = 0;
  long long v = PyLong_AsLongLongAndOverflow(value, &overflow);
  Py_DECREF(value);
  if (v == -1 && PyErr_Occurred()) return 0;
  if (overflow != 0 || v < 0 || v > 0xFFFFFFFFLL) {
    PyErr_Format(PyExc_ValueError, "address must be in 0..0xFFFFFFFF (0..2**32-1), not %R", obj);
    return 0;
  }
  *out = (uint32_t)v;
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

static char* list_code(int hex, const void* code, size_t size, uint32_t address, size_t* length) {
  return hex ? nemrik_disasm((const char*)code, size, address, length)
             : nemrik_disasm_bytes((const uint8_t*)code, size, address, length);
}

/* The listing of hex text (hex != 0) or raw bytes as a str. The memory is
 * only read, so a str or a locked export stays valid without the GIL. */
static PyObject* listing(int hex, const void* code, size_t size, uint32_t address) {
  size_t length = 0;
  char* text;
  if ((hex ? size / 2 : size) < GIL_RELEASE_MIN_BYTES) {
    text = list_code(hex, code, size, address, &length);
  } else {
    Py_BEGIN_ALLOW_THREADS text = list_code(hex, code, size, address, &length);
    Py_END_ALLOW_THREADS
  }
  if (text == NULL) return PyErr_NoMemory();
  PyObject* result = PyUnicode_FromStringAndSize(text, (Py_ssize_t)length);
  nemrik_free(text);
  return result;
}

PyDoc_STRVAR(disasm_doc,
             "disasm($module, /, hex, address=0x401000)\n--\n\n"
             "The listing of a hex text (a str, read as its UTF-8 bytes, or a\n"
             "bytes-like object), with the first record at address.");

static PyObject* py_disasm(PyObject* module, PyObject* args, PyObject* kwargs) {
  static char* keywords[] = {"hex", "address", NULL};
  PyObject* code;
  PyObject* address_obj = NULL;
  uint32_t address;
  (void)module;
  if (!PyArg_ParseTupleAndKeywords(args, kwargs, "O|O:disasm", keywords, &code, &address_obj) ||
      !parse_address(address_obj, &address)) {
    return NULL;
  }
  if (PyUnicode_Check(code)) {
    Py_ssize_t size;
    const char* text = PyUnicode_AsUTF8AndSize(code, &size);
    return text == NULL ? NULL : listing(1, text, (size_t)size, address);
  }
  Py_buffer view;
  if (!get_buffer(code, &view, "disasm() argument 'hex' must be str or a bytes-like object"))
    return NULL;
  PyObject* result = listing(1, view.buf, (size_t)view.len, address);
  PyBuffer_Release(&view);
  return result;
}

PyDoc_STRVAR(disasm_bytes_doc,
             "disasm_bytes($module, /, code, address=0x401000)\n--\n\n"
             "The listing of raw bytes (any bytes-like object, read in place),\n"
             "with the first record at address.");

static PyObject* py_disasm_bytes(PyObject* module, PyObject* args, PyObject* kwargs) {
  static char* keywords[] = {"code", "address", NULL};
  PyObject* code;
  PyObject* address_obj = NULL;
  uint32_t address;
  Py_buffer view;
  (void)module;
  if (!PyArg_ParseTupleAndKeywords(args, kwargs, "O|O:disasm_bytes", keywords, &code,
                                   &address_obj) ||
      !parse_address(address_obj, &address) ||
      !get_buffer(code, &view,
                  "disasm_bytes() argument 'code' must be a bytes-like object (bytes, "
                  "bytearray, memoryview; disasm() reads a str of hex)")) {
    return NULL;
  }
  PyObject* result = listing(0, view.buf, (size_t)view.len, address);
  PyBuffer_Release(&view);
  return result;
}

/* An iterator over the records of raw bytes. It holds the export of the
 * caller's buffer (a bytearray cannot be resized meanwhile) until the last
 * record or its own end. */
typedef struct {
  PyObject ob_base;
  PyTypeObject* record_type;
  Py_buffer view; /* view.obj is NULL once released */
  size_t offset;
  uint32_t address;
} records_iterator;

static void records_release(records_iterator* it) {
  if (it->view.obj != NULL) PyBuffer_Release(&it->view);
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

static PyObject* records_next(records_iterator* it) {
  if (it->view.obj == NULL) return NULL;
  nemrik_record r;
  size_t n = 0;
  if (it->offset < (size_t)it->view.len) {
    n = nemrik_decode((const uint8_t*)it->view.buf + it->offset, (size_t)it->view.len - it->offset,
                      it->address, &r);
  }
  if (n == 0) {
    records_release(it);
    return NULL;
  }
  it->offset += n;
  it->address += (uint32_t)n;
  /* The record type is a tuple subclass: allocated and filled as tuple's
   * own constructor does for subclasses. */
  PyObject* record = it->record_type->tp_alloc(it->record_type, 5);
  if (record == NULL) return NULL;
  PyObject* fields[5] = {
      PyLong_FromUnsignedLong(r.address),
      PyUnicode_FromStringAndSize(r.bytes, r.bytes_length),
      PyUnicode_FromStringAndSize(r.text, r.text_length),
      PyLong_FromUnsignedLong(r.length),
      PyUnicode_FromStringAndSize(r.remark, r.remark_length),
  };
  int ok = 1;
  for (Py_ssize_t i = 0; i < 5; ++i) {
    ok = ok && fields[i] != NULL;
    PyTuple_SET_ITEM(record, i, fields[i]);
  }
  if (!ok) Py_CLEAR(record);
  return record;
}

static PyType_Slot records_slots[] = {
    {Py_tp_doc, "Iterator over the records of raw bytes."},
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
             "An iterator over the records of raw bytes, each a record_type\n"
             "(a tuple subclass) of (address, bytes, text, length, remark).");

static PyObject* py_records(PyObject* module, PyObject* const* args, Py_ssize_t nargs) {
  uint32_t address;
  if (nargs != 3) {
    PyErr_Format(PyExc_TypeError, "records() takes 3 arguments (%zd given)", nargs);
    return NULL;
  }
  if (!PyType_Check(args[2]) || !PyType_IsSubtype((PyTypeObject*)args[2], &PyTuple_Type)) {
    PyErr_SetString(PyExc_TypeError, "records() argument 'record_type' must be a tuple subclass");
    return NULL;
  }
  if (!parse_address(args[1], &address)) return NULL;
  PyTypeObject* type = state_of(module)->records_type;
  records_iterator* it = PyObject_GC_New(records_iterator, type);
  if (it == NULL) return NULL;
  it->record_type = NULL;
  it->view.obj = NULL;
  if (!get_buffer(args[0], &it->view,
                  "records() argument 'code' must be a bytes-like object or a str of hex")) {
    it->view.obj = NULL;
    Py_DECREF(it);
    return NULL;
  }
  Py_INCREF(args[2]);
  it->record_type = (PyTypeObject*)args[2];
  it->offset = 0;
  it->address = address;
  PyObject_GC_Track(it);
  return (PyObject*)it;
}

static PyMethodDef methods[] = {
    {"disasm", (PyCFunction)(void (*)(void))py_disasm, METH_VARARGS | METH_KEYWORDS, disasm_doc},
    {"disasm_bytes", (PyCFunction)(void (*)(void))py_disasm_bytes, METH_VARARGS | METH_KEYWORDS,
     disasm_bytes_doc},
    {"records", (PyCFunction)(void (*)(void))py_records, METH_FASTCALL, records_doc},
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
