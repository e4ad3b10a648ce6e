// Log-like bytes and the rules that split them into lines, written as plainly as they can
// be, for the tests of reading input files.
#ifndef VELDORAX_TESTING_LOG_LINES_H_
#define VELDORAX_TESTING_LOG_LINES_H_

#include <random>
#include <string>
#include <vector>

namespace vx {

// The splitting rules one byte at a time, as plainly as they can be written.
inline std::vector<std::string> reference_lines(std::string data, bool disk) {
  if (disk) data = data.substr(0, data.find('\x1A'));
  std::vector<std::string> lines;
  std::size_t i = 0;
  while (i < data.size()) {
    std::string line;
    while (i < data.size()) {
      const char b = data[i++];
      if (b == '\0') continue;
      if (b == '\r' && (line.empty() || line.back() != '\n')) {
        if (i < data.size() && data[i] == '\n') ++i;
        break;
      }
      line.push_back(b);
    }
    lines.push_back(line);
  }
  return lines;
}

// Random bytes whose lines are mostly of log length, so that their ends fall at every place
// of a block, with now and then a byte that the rules treat apart.
inline std::string log_like_bytes(std::mt19937& random, int lines) {
  const char odd[] = {'\r', '\n', '\0', '\x1A', '\r', '\n'};
  std::uniform_int_distribution<int> length(0, 130);
  std::string bytes;
  for (int i = 0; i < lines; ++i) {
    const int n = length(random);
    for (int k = 0; k < n; ++k) {
      bytes.push_back(random() % 40 == 0 ? odd[random() % sizeof odd]
                                         : static_cast<char>('a' + k % 26));
    }
    bytes.append(random() % 8 == 0 ? "\r" : "\r\n");
  }
  return bytes;
}

}  // namespace vx

#endif  // VELDORAX_TESTING_LOG_LINES_H_
