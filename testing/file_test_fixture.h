// What the tests of the file layer share: a fixture that installs a console in memory, works in a
// fresh temporary directory and offers a file table over the real file system (or a faulty one)
// with printers of the test's choice.
#ifndef VELDORAX_TESTING_FILE_TEST_FIXTURE_H_
#define VELDORAX_TESTING_FILE_TEST_FIXTURE_H_

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>

#include "console_layer/face/layer.h"
#include "console_layer/files/file_table.h"
#include "console_layer/host/file_system.h"
#include "testing/faulty_file_system.h"
#include "testing/file_bytes.h"
#include "testing/memory_console.h"

namespace vx {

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
  // The whole bytes of a file in the test's directory.
  void write_file(const std::string& name, const std::string& bytes) const {
    vx::write_file(path(name), bytes);
  }
  std::string read_file(const std::string& name) const { return vx::read_file(path(name)); }

  MemoryConsole console_;
  PosixFileSystem real_;
  FaultyFileSystem faulty_{real_};  // outlives the table, which TearDown closes first
  NoPrinters no_printers_;
  std::unique_ptr<FileTable> table_;
  std::string directory_;
  std::filesystem::path old_directory_;
};

}  // namespace vx

#endif  // VELDORAX_TESTING_FILE_TEST_FIXTURE_H_
