// Test vectors as data: one case per line in tests/data/*.txt,
//
//   [@ADDRESS] HEX BYTES => EXPECTED LISTING
//
// The bytes are hex digits with optional blanks between them; the expected
// listing is the exact string the listing builder returns for them at the
// address (401000 when none is given). Lines starting with # are comments,
// and so is what follows a # that starts the listing or follows a blank:
//
//   67 9A 78 56 34 12 => 00401000|...|6|Far call#  # why this is so
//
// (a record ends in a # right behind its last field, never behind a blank).
#ifndef NEMRIK_TESTS_VECTORS_H_
#define NEMRIK_TESTS_VECTORS_H_

#include <dirent.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

namespace nemrik_test {

struct Vector {
  std::string file;
  int line;
  uint32_t address;
  std::string hex;
  std::string expected;
};

inline std::string Trim(const std::string& s) {
  size_t a = s.find_first_not_of(" \t\r");
  size_t b = s.find_last_not_of(" \t\r");
  return a == std::string::npos ? std::string() : s.substr(a, b - a + 1);
}

// The expected listing of a line, without its trailing comment.
inline std::string WithoutComment(const std::string& expected) {
  for (size_t i = 0; i < expected.size(); ++i) {
    if (expected[i] == '#' && (i == 0 || expected[i - 1] == ' ' || expected[i - 1] == '\t'))
      return Trim(expected.substr(0, i));
  }
  return expected;
}

inline std::vector<std::string> DataFiles(const std::string& dir) {
  std::vector<std::string> files;
  if (DIR* d = opendir(dir.c_str())) {
    while (dirent* e = readdir(d)) {
      std::string name = e->d_name;
      if (name.size() > 4 && name.compare(name.size() - 4, 4, ".txt") == 0) files.push_back(name);
    }
    closedir(d);
  }
  std::sort(files.begin(), files.end());
  return files;
}

// Returns the vectors of every data file; a malformed line becomes a vector
// whose expected text says so, so that it fails visibly.
inline std::vector<Vector> LoadVectors(const std::string& dir) {
  std::vector<Vector> out;
  for (const std::string& name : DataFiles(dir)) {
    std::ifstream in(dir + "/" + name);
    std::string line;
    int number = 0;
    while (std::getline(in, line)) {
      ++number;
      std::string t = Trim(line);
      if (t.empty() || t[0] == '#') continue;
      Vector v{name, number, 0x401000, "", ""};
      size_t arrow = t.find(" => ");
      if (arrow == std::string::npos) {
        v.expected = "<malformed line: no ' => '>";
        out.push_back(v);
        continue;
      }
      std::string left = Trim(t.substr(0, arrow));
      v.expected = WithoutComment(t.substr(arrow + 4));
      if (!left.empty() && left[0] == '@') {
        size_t sp = left.find(' ');
        v.address =
            static_cast<uint32_t>(std::strtoul(left.substr(1, sp - 1).c_str(), nullptr, 16));
        left = sp == std::string::npos ? std::string() : left.substr(sp + 1);
      }
      for (char c : left)
        if (c != ' ' && c != '\t') v.hex += c;
      out.push_back(v);
    }
  }
  return out;
}

}  // namespace nemrik_test

#endif  // NEMRIK_TESTS_VECTORS_H_
