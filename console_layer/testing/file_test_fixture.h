// What the tests of the file layer share: a console whose screen is a MemoryChannel, whose
// standard output is a string and whose keyboard gives scripted bytes; and a fixture that
// installs it, works in a fresh temporary directory and offers a file table over the real
// file system (or a faulty one) with printers of the test's choice.
#ifndef VELDORAX_CONSOLE_LAYER_TESTING_FILE_TEST_FIXTURE_H_
#define VELDORAX_CONSOLE_LAYER_TESTING_FILE_TEST_FIXTURE_H_

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>

#include "console_layer/files/file_table.h"
#include "console_layer/host/file_system.h"
#include "console_layer/layer.h"
#include "console_layer/testing/faulty_file_system.h"

namespace vx {

class FakeConsole : public ConsoleServices {
 public:
  void clear_screen() override { screen.clear(); }
  Text read_line_prompted(const Text&) override { return Text(); }
  OutputChannel& screen_channel() override { return screen; }
  void write_standard_output(std::string_view bytes) override { standard_output.append(bytes); }
  int read_keyboard_byte() override {
    if (keys.empty()) return -1;
    const auto b = static_cast<unsigned char>(keys.front());
    keys.erase(0, 1);
    return b;
  }

  MemoryChannel screen{80};
  std::string standard_output;
  std::string keys;
};

// Printers that are never there.
class NoPrinters : public Printers {
 public:
  std::unique_ptr<PrinterPort> open(int) override { return nullptr; }
};

class FileLayerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Eight bytes, so that the directory has its plain name and no alias that could change.
    char pattern[] = "/tmp/vxXXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    directory_ = pattern;
    old_directory_ = std::filesystem::current_path();
    std::filesystem::current_path(directory_);
    install_console_services(&console_);
  }
  void TearDown() override {
    if (table_) {
      try {
        table_->close_all();
      } catch (const Failure&) {
      }
    }
    table_.reset();
    install_console_services(nullptr);
    std::filesystem::current_path(old_directory_);
    std::filesystem::remove_all(directory_);
  }

  // The table over the real file system, or over `file_system` when given.
  FileTable& table(Printers* printers = nullptr, FileSystem* file_system = nullptr) {
    if (!table_) {
      table_ = std::make_unique<FileTable>(file_system ? *file_system : real_,
                                           printers ? *printers : no_printers_);
    }
    return *table_;
  }

  std::string path(const std::string& name) const { return directory_ + "/" + name; }
  void write_file(const std::string& name, const std::string& bytes) const {
    std::ofstream(path(name), std::ios::binary) << bytes;
  }
  std::string read_file(const std::string& name) const {
    std::ifstream in(path(name), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  FakeConsole console_;
  PosixFileSystem real_;
  FaultyFileSystem faulty_{real_};  // outlives the table, which TearDown closes first
  NoPrinters no_printers_;
  std::unique_ptr<FileTable> table_;
  std::string directory_;
  std::filesystem::path old_directory_;
};

}  // namespace vx

#endif  // VELDORAX_CONSOLE_LAYER_TESTING_FILE_TEST_FIXTURE_H_
