// The tool's table and JSON writers on the records of arbitrary bytes:
// every record appears, in order, as one table line that starts with its
// address and holds its fields in order, and as one JSON object whose
// fields, parsed back, are the record's own, followed by its address as a
// number and its facts (each a JSON value).
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "builder/listing.h"
#include "cli/output.h"
#include "fuzz/decode_walk.h"
#include "fuzz/invariants.h"
#include "nemrik/nemrik.h"

namespace {

using nemrik_fuzz::Broken;

struct Fields {
  std::string address, bytes, text, length, remark, address_value;
  std::vector<std::string> facts;  // the names of the members behind
};

void Collect(void* ctx, const char* p, size_t n) {
  static_cast<std::string*>(ctx)->append(p, n);
}

bool Visit(void* ctx, const nemrik::Decoded& d, size_t) {
  static_cast<nemrik::Output*>(ctx)->Record(d);
  return true;
}

std::string Write(nemrik::Format format, const uint8_t* code, size_t size, uint32_t address,
                  bool color = false) {
  std::string out;
  nemrik::Output o(format, Collect, &out);
  nemrik::Style style;
  style.color = color;
  o.SetStyle(style);
  o.SetCode(code, size);
  nemrik::WalkBytes(code, size, address, Visit, &o);
  o.Finish();
  return out;
}

// The text without its SGR sequences (ESC [ ... m).
std::string Uncolored(const std::string& s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '\x1b' && i + 1 < s.size() && s[i + 1] == '[') {
      const size_t m = s.find('m', i);
      if (m != std::string::npos) {
        i = m;
        continue;
      }
    }
    out += s[i];
  }
  return out;
}

// A small reader for what the writer produces: an array of flat objects
// whose values are strings or whole numbers. Returns false on anything
// else.
struct JsonReader {
  std::string_view s;
  size_t i = 0;

  void Blank() {
    while (i < s.size() && (s[i] == ' ' || s[i] == '\n')) ++i;
  }
  bool Take(char c) {
    Blank();
    if (i < s.size() && s[i] == c) return ++i, true;
    return false;
  }
  bool String(std::string* out) {
    if (!Take('"')) return false;
    out->clear();
    while (i < s.size() && s[i] != '"') {
      char c = s[i++];
      if (static_cast<unsigned char>(c) < 0x20) return false;
      if (c == '\\') {
        if (i >= s.size()) return false;
        c = s[i++];
        if (c == 'u') {
          if (i + 4 > s.size()) return false;
          c = static_cast<char>(std::stoul(std::string(s.substr(i, 4)), nullptr, 16));
          i += 4;
        } else if (c != '"' && c != '\\') {
          return false;
        }
      }
      *out += c;
    }
    return Take('"');
  }
  bool Number(std::string* out) {
    Blank();
    out->clear();
    if (i < s.size() && s[i] == '-') *out += s[i++];
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') *out += s[i++];
    return !out->empty() && *out != "-";
  }
  // Any value: a string, a whole number, or an array or object of them.
  bool Value(int depth = 0) {
    if (depth > 8) return false;
    Blank();
    std::string scratch;
    if (i < s.size() && s[i] == '"') return String(&scratch);
    if (Take('[')) {
      if (Take(']')) return true;
      do {
        if (!Value(depth + 1)) return false;
      } while (Take(','));
      return Take(']');
    }
    if (Take('{')) {
      if (Take('}')) return true;
      do {
        if (!String(&scratch) || !Take(':') || !Value(depth + 1)) return false;
      } while (Take(','));
      return Take('}');
    }
    return Number(&scratch);
  }
  bool Objects(std::vector<Fields>* out) {
    if (!Take('[')) return false;
    if (Take(']')) return Done();
    do {
      Fields f;
      std::string key;
      if (!Take('{') || !String(&key) || key != "address" || !Take(':') || !String(&f.address) ||
          !Take(',') || !String(&key) || key != "bytes" || !Take(':') || !String(&f.bytes) ||
          !Take(',') || !String(&key) || key != "text" || !Take(':') || !String(&f.text) ||
          !Take(',') || !String(&key) || key != "length" || !Take(':') || !Number(&f.length) ||
          !Take(',') || !String(&key) || key != "remark" || !Take(':') || !String(&f.remark) ||
          !Take(',') || !String(&key) || key != "address_value" || !Take(':') ||
          !Number(&f.address_value))
        return false;
      while (Take(',')) {
        if (!String(&key) || !Take(':') || !Value()) return false;
        f.facts.push_back(key);
      }
      if (!Take('}')) return false;
      out->push_back(f);
    } while (Take(','));
    return Take(']') && Done();
  }
  bool Done() {
    Blank();
    return i == s.size();
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<uint8_t> code(data, data + size);
  code.resize(size + nemrik::kPadding, 0);
  const uint32_t address = size ? 0xFFFFFF00u + data[0] : 0;

  std::vector<Fields> want;
  nemrik_fuzz::DecodeWalk(data, size, address, [&](const nemrik_record& r, size_t) {
    char a[9];
    nemrik::PutHex8(a, r.address);
    want.push_back(
        {std::string(a, 8), r.bytes, r.text, std::to_string(r.length), r.remark, "", {}});
  });

  const std::string json = Write(nemrik::Format::kJson, code.data(), size, address);
  std::vector<Fields> got;
  JsonReader reader{json};
  if (!reader.Objects(&got)) Broken("the JSON does not parse: " + json.substr(0, 200), data, size);
  if (got.size() != want.size()) Broken("JSON records missing or extra", data, size);
  for (size_t i = 0; i < got.size(); ++i) {
    const Fields& g = got[i];
    const Fields& w = want[i];
    if (g.address != w.address || g.bytes != w.bytes || g.text != w.text || g.length != w.length ||
        g.remark != w.remark || std::stoull(g.address_value) != std::stoull(w.address, nullptr, 16))
      Broken("JSON record " + std::to_string(i) + " differs", data, size);
    // The facts: mnemonic, flow, a target where there is one, operands and
    // status, in that order.
    std::vector<std::string> facts = g.facts;
    if (facts.size() == 5 && facts[2] == "target") facts.erase(facts.begin() + 2);
    if (facts != std::vector<std::string>{"mnemonic", "flow", "operands", "status"})
      Broken("JSON record " + std::to_string(i) + " lacks its facts", data, size);
  }

  const std::string table = Write(nemrik::Format::kTable, code.data(), size, address);
  size_t line_start = 0;
  for (size_t i = 0; i < want.size(); ++i) {
    const size_t end = table.find('\n', line_start);
    if (end == std::string::npos) Broken("table line missing", data, size);
    const std::string_view line(table.data() + line_start, end - line_start);
    const Fields& w = want[i];
    size_t pos = 0;
    for (const std::string* f : {&w.address, &w.bytes, &w.text, &w.length, &w.remark}) {
      if (f->empty()) continue;
      const size_t found = line.find(*f, pos);
      // Fields follow each other, each behind at least one blank.
      if (found == std::string::npos || (pos && (found == pos || line[found - 1] != ' ')))
        Broken("table line " + std::to_string(i) + " lacks a field: " + std::string(line), data,
               size);
      pos = found + f->size();
    }
    if (line.compare(0, 10, w.address + "  ") != 0 || pos != line.size())
      Broken("table line " + std::to_string(i) + ": " + std::string(line), data, size);
    line_start = end + 1;
  }
  if (line_start != table.size()) Broken("table lines beyond the records", data, size);
  // Colour only adds SGR sequences, each line's closed before its end.
  const std::string colored = Write(nemrik::Format::kTable, code.data(), size, address, true);
  if (Uncolored(colored) != table) Broken("the coloured table is another table", data, size);
  for (size_t start = 0; start < colored.size();) {
    const size_t end = colored.find('\n', start);
    const std::string line = colored.substr(start, end - start);
    const size_t last = line.rfind("\x1b[");
    if (last != std::string::npos && line.compare(last, 3, "\x1b[m") != 0)
      Broken("a colour runs past its line: " + line, data, size);
    start = end == std::string::npos ? colored.size() : end + 1;
  }
  return 0;
}
