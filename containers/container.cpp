/*
 * Recognises a container by its first bytes, hands it to the matching reader, and answers
 * questions about the sections that come back. The readers share its helpers for text and
 * messages, and pass the functions they find to PlaceSymbols, which sorts them into the code
 * sections with one name per address. Names are views into the file until PlaceSymbols copies
 * them.
 */
#include "containers/container.h"

#include <algorithm>
#include <cstring>
#include <map>

#include "containers/reader.h"

namespace nemrik::containers {

// Without a NUL before limit the text is refused, unless more than kMaxName bytes remain: then its
// first kMaxName bytes are returned as a shortened name.
bool Bytes::CString(uint64_t offset, uint64_t limit, std::string_view* out) const {
  if (limit > size_ || offset >= limit) return false;
  const size_t room = static_cast<size_t>(limit - offset);
  const size_t scan = room < kMaxName ? room : kMaxName;
  const char* p = reinterpret_cast<const char*>(data_ + offset);
  const void* nul = std::memchr(p, 0, scan);
  if (!nul && scan == room) return false;
  *out = std::string_view(p, nul ? static_cast<size_t>(static_cast<const char*>(nul) - p) : scan);
  return true;
}

// The cast keeps bytes from 0x80 up, as in UTF-8 names, from counting as negative and turning into
// '?'.
std::string Printable(std::string_view raw) {
  std::string s(raw);
  for (char& c : s)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '?';
  return s;
}

// Digits are written from the end of buf backwards; the loop runs at least once, so 0 gives "0x0".
std::string Hex(uint64_t v) {
  static const char kDigits[] = "0123456789ABCDEF";
  char buf[20];
  char* e = buf + sizeof buf;
  char* p = e;
  do {
    *--p = kDigits[v & 15];
    v >>= 4;
  } while (v);
  return "0x" + std::string(p, e);
}

std::string OtherMachine(const std::string& what) {
  return "is " + what + "; Nemrik lists 32-bit x86 code" + kListAnyway;
}

std::string Broken(const char* format, const std::string& problem) {
  return std::string("is a broken ") + format + " file: " + problem + kListAnyway;
}

namespace {

int LeadingUnderscores(std::string_view s) {
  int n = 0;
  while (n < static_cast<int>(s.size()) && s[n] == '_') ++n;
  return n;
}

// The best name of an address sorts first: at equal rank "memcpy" comes before "__memcpy". The
// last comparison makes the choice independent of the order in the file.
bool Preferred(const Candidate& a, const Candidate& b) {
  if (a.address != b.address) return a.address < b.address;
  if (a.rank != b.rank) return a.rank < b.rank;
  const int ua = LeadingUnderscores(a.name), ub = LeadingUnderscores(b.name);
  if (ua != ub) return ua < ub;
  if (a.name.size() != b.name.size()) return a.name.size() < b.name.size();
  return a.name < b.name;
}

}  // namespace

// A candidate with a section number must lie inside that code section; one with a negative number
// goes to the first code section that holds its address. Others are dropped. The number matters in
// relocatable objects, where several sections can share an address.
void PlaceSymbols(std::vector<Candidate>* candidates, Container* c) {
  std::map<int64_t, std::vector<Candidate>> by_section;  // position in c->sections
  std::vector<size_t> code;
  for (size_t i = 0; i < c->sections.size(); ++i)
    if (c->sections[i].code) code.push_back(i);
  auto holds = [c](size_t i, uint32_t address) {
    const Section& s = c->sections[i];
    // Subtracting avoids the overflow that address + size could have at the top of the address
    // space.
    return address >= s.address && address - s.address < s.size;
  };
  std::map<uint32_t, size_t> by_index;
  for (size_t i : code) by_index.emplace(c->sections[i].index, i);
  for (Candidate& k : *candidates) {
    if (k.section >= 0) {
      const auto it = by_index.find(static_cast<uint32_t>(k.section));
      if (it != by_index.end() && holds(it->second, k.address))
        by_section[static_cast<int64_t>(it->second)].push_back(std::move(k));
      continue;
    }
    for (size_t i : code) {
      if (holds(i, k.address)) {
        by_section[static_cast<int64_t>(i)].push_back(std::move(k));
        break;
      }
    }
  }
  for (auto& [i, list] : by_section) {
    std::sort(list.begin(), list.end(), Preferred);
    std::vector<Symbol>& out = c->sections[static_cast<size_t>(i)].symbols;
    for (Candidate& k : list) {
      // Later names at an address are dropped, but the first nonzero size among them fills in a
      // missing one.
      if (out.empty() || out.back().address != k.address)
        out.push_back(Symbol{Printable(k.name), k.address, k.size});
      else if (out.back().size == 0)
        out.back().size = k.size;
    }
  }
}

ReadStatus ReadContainer(const uint8_t* data, size_t size, Container* out, std::string* error) {
  *out = Container();
  const Bytes file(data, size);
  // The literal is split because the E of "ELF" would otherwise be read as another hex digit of
  // the escape.
  if (size >= 4 && std::memcmp(data,
                               "\x7F"
                               "ELF",
                               4) == 0)
    return ReadElf(file, out, error);
  if (size >= 2 && data[0] == 'M' && data[1] == 'Z') return ReadPe(file, out, error);
  return ReadStatus::kNotContainer;
}

// The pointers lead into c.sections and hold only while that vector is unchanged.
std::vector<const Section*> CodeSections(const Container& c) {
  std::vector<const Section*> v;
  for (const Section& s : c.sections)
    if (s.code) v.push_back(&s);
  std::stable_sort(v.begin(), v.end(),
                   [](const Section* a, const Section* b) { return a->address < b->address; });
  return v;
}

const Section* FindSection(const Container& c, const std::string& name) {
  for (const Section& s : c.sections)
    if (s.name == name) return &s;
  return nullptr;
}

}  // namespace nemrik::containers
