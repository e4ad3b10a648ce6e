// A device reached under a second name, as the built program meets it: standard error sent to
// /dev/null and the report a link to /dev/null in the working folder. A device may be opened
// any number of times, so the run is whole; the same for a regular file would be "File
// already open", which keeps the file from being truncated under the stream that writes it.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "tests/program_wait.h"

namespace {

namespace fs = std::filesystem;

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class DeviceNames : public ::testing::Test {
 protected:
  void SetUp() override {
    char name[] = "/tmp/vdXXXXXX";
    ASSERT_NE(::mkdtemp(name), nullptr);
    dir_ = name;
    fs::copy_file(fs::path(VELDORAX_SOURCE_DIR) / "examples" / "CALLS.LOG", dir_ / "CALLS.LOG");
  }
  void TearDown() override {
    if (!dir_.empty()) fs::remove_all(dir_);
  }

  // The screen of a run with the answers piped, standard output a file and standard error
  // the file `error_to` names.
  std::string run(const std::string& answers, const fs::path& error_to, int* status) {
    int input[2];
    if (::pipe(input) != 0) return "";
    if (::write(input[1], answers.data(), answers.size()) != static_cast<ssize_t>(answers.size())) {
      return "";
    }
    ::close(input[1]);
    const std::string out = (dir_ / ".." / (dir_.filename().string() + ".screen")).string();
    const std::string err = error_to.string();
    const std::string work = dir_.string();
    const pid_t pid = ::fork();
    if (pid == 0) {
      const int o = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      const int e = ::open(err.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
      if (o < 0 || e < 0 || ::dup2(input[0], 0) < 0 || ::dup2(o, 1) < 0 || ::dup2(e, 2) < 0 ||
          ::chdir(work.c_str()) != 0) {
        ::_exit(125);
      }
      ::execl(VELDORAX_PROGRAM, VELDORAX_PROGRAM, static_cast<char*>(nullptr));
      ::_exit(126);
    }
    ::close(input[0]);
    if (pid < 0 || !vx::wait_with_limit(pid, std::chrono::seconds(30), status)) return "";
    const std::string screen = read_file(out);
    fs::remove(out);
    return screen;
  }

  fs::path dir_;
};

TEST_F(DeviceNames, TheReportALinkToTheDeviceOfStandardError) {
  fs::create_symlink("/dev/null", dir_ / "SINK.TXT");
  int status = -1;
  const std::string screen = run("CALLS.LOG\nSINK.TXT\n", "/dev/null", &status);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_EQ(screen.find(" in module VELDORAX at address "), std::string::npos) << screen;
  EXPECT_NE(screen.find("ROC provides a 10%"), std::string::npos) << screen;
}

// The same with a regular file: the report would truncate what standard error writes to.
TEST_F(DeviceNames, TheReportALinkToTheFileOfStandardErrorIsAlreadyOpen) {
  const fs::path errors = dir_ / ".." / (dir_.filename().string() + ".errors");
  std::ofstream(errors) << "kept\n";
  fs::create_symlink(fs::absolute(errors), dir_ / "SINK.TXT");
  int status = -1;
  const std::string screen = run("CALLS.LOG\nSINK.TXT\n", errors, &status);
  EXPECT_NE(screen.find("File already open in module VELDORAX at address "), std::string::npos)
      << screen;
  EXPECT_EQ(read_file(errors), "kept\n");
  fs::remove(errors);
}

}  // namespace
