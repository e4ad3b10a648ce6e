// A whole file's bytes, read or written in one call, for every test.
#ifndef VELDORAX_TESTING_FILE_BYTES_H_
#define VELDORAX_TESTING_FILE_BYTES_H_

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace vx {

// The bytes of the file, or "" when it cannot be read.
inline std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Makes the file hold exactly these bytes.
inline void write_file(const std::filesystem::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

}  // namespace vx

#endif  // VELDORAX_TESTING_FILE_BYTES_H_
