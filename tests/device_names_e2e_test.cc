// A device reached under a second name, as the built program meets it: standard error sent to
// /dev/null and the report a link to /dev/null in the working folder. A device may be opened
// any number of times, so the run is whole; the same for a regular file would be "File
// already open", which keeps the file from being truncated under the stream that writes it.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "testing/file_bytes.h"
#include "testing/program_run.h"

namespace {

namespace fs = std::filesystem;
using vx::read_file;

class DeviceNames : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = vx::make_temp_folder();
    ASSERT_FALSE(dir_.empty());
    fs::copy_file(fs::path(VELDORAX_SOURCE_DIR) / "examples" / "CALLS.LOG", dir_ / "CALLS.LOG");
    launch_.directory = dir_;
    launch_.append_to_files = true;
  }
  void TearDown() override {
    if (!dir_.empty()) fs::remove_all(dir_);
  }

  // The screen of a run with the answers piped, standard output a file and standard error
  // the file `error_to` names, written at its end.
  std::string run(const std::string& answers, const fs::path& error_to, bool* exited_zero) {
    const fs::path out = dir_ / ".." / (dir_.filename().string() + ".screen");
    fs::remove(out);
    launch_.input = answers;
    launch_.output_file = out;
    launch_.error_file = error_to;
    vx::Run run(launch_);
    if (!run.wait_for_exit()) return "";
    *exited_zero = run.exited_zero();
    const std::string screen = read_file(out);
    fs::remove(out);
    return screen;
  }

  fs::path dir_;
  vx::Launch launch_;
};

TEST_F(DeviceNames, TheReportALinkToTheDeviceOfStandardError) {
  fs::create_symlink("/dev/null", dir_ / "SINK.TXT");
  bool exited_zero = false;
  const std::string screen = run("CALLS.LOG\nSINK.TXT\n", "/dev/null", &exited_zero);
  EXPECT_TRUE(exited_zero);
  EXPECT_EQ(screen.find(" in module VELDORAX at address "), std::string::npos) << screen;
  EXPECT_NE(screen.find("ROC provides a 10%"), std::string::npos) << screen;
}

// The same with a regular file: the report would truncate what standard error writes to.
TEST_F(DeviceNames, TheReportALinkToTheFileOfStandardErrorIsAlreadyOpen) {
  const fs::path errors = dir_ / ".." / (dir_.filename().string() + ".errors");
  vx::write_file(errors, "kept\n");
  fs::create_symlink(fs::absolute(errors), dir_ / "SINK.TXT");
  bool exited_zero = false;
  const std::string screen = run("CALLS.LOG\nSINK.TXT\n", errors, &exited_zero);
  EXPECT_NE(screen.find("File already open in module VELDORAX at address "), std::string::npos)
      << screen;
  EXPECT_EQ(read_file(errors), "kept\n");
  fs::remove(errors);
}

}  // namespace
