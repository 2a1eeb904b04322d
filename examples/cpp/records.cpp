// Walks the records of a file's bytes and writes each one back in the
// listing's own form: the output equals `nemrik --raw -f FILE`.
#include <fstream>
#include <iomanip>
#include <iostream>
#include <iterator>
#include <nemrik/nemrik.hpp>
#include <vector>

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: " << argv[0] << " FILE\n";
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  if (!in) {
    std::cerr << argv[1] << ": cannot open\n";
    return 1;
  }
  const std::vector<char> code((std::istreambuf_iterator<char>(in)),
                               std::istreambuf_iterator<char>());

  std::cout << std::uppercase << std::setfill('0');
  for (const nemrik::Record& r : nemrik::records(code.data(), code.size())) {
    std::cout << std::hex << std::setw(8) << r.address << '|' << r.bytes << '|' << r.text << '|'
              << std::dec << r.length << '|' << r.remark << '#';
  }
  return std::cout.flush() ? 0 : 1;
}
