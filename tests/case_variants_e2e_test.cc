// Host names that differ only in case, as the built program meets them: the working folder
// beside a case variant of itself is shown under the DOS name the parent's listing gives it,
// and in a folder that may be entered but not listed, a name in capitals is found when it is
// typed in small letters.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tests/program_wait.h"

namespace {

namespace fs = std::filesystem;

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A log of one call to the named board.
std::string log_for(const std::string& board) {
  return "19:42:07  04-15-91  Connected 2400    " + board +
         "\r\n"
         "19:42:09  04-15-91  Phone number      1-555-555-0199\r\n"
         "19:57:30  04-15-91  Elapsed time online 00:15:00\r\n";
}

struct Outcome {
  int status = -1;
  std::string screen;
};

class CaseVariants : public ::testing::Test {
 protected:
  void SetUp() override {
    char name[] = "/tmp/vcXXXXXX";
    ASSERT_NE(::mkdtemp(name), nullptr);
    dir_ = name;
  }
  void TearDown() override {
    if (dir_.empty()) return;
    std::error_code error;
    for (const auto& e : fs::recursive_directory_iterator(dir_, error)) {
      if (e.is_directory(error))
        fs::permissions(e.path(), fs::perms::owner_all, fs::perm_options::add, error);
    }
    fs::remove_all(dir_, error);
  }

  // The program in `directory` with the answers piped, as uid 65534 through setpriv when
  // `as_nobody`.
  Outcome run(const fs::path& directory, const std::string& answers, bool as_nobody = false,
              const fs::path& program = VELDORAX_PROGRAM) {
    int input[2];
    Outcome result;
    if (::pipe(input) != 0) return result;
    if (::write(input[1], answers.data(), answers.size()) != static_cast<ssize_t>(answers.size())) {
      return result;
    }
    ::close(input[1]);
    const std::string out = (dir_ / "screen.out").string();
    const pid_t pid = ::fork();
    if (pid == 0) {
      const int o = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
      if (o < 0 || ::dup2(input[0], 0) < 0 || ::dup2(o, 1) < 0 || ::chdir(directory.c_str()) != 0) {
        ::_exit(125);
      }
      if (as_nobody) {
        ::execlp("setpriv", "setpriv", "--reuid=65534", "--regid=65534", "--clear-groups",
                 program.c_str(), static_cast<char*>(nullptr));
      } else {
        ::execl(program.c_str(), program.c_str(), static_cast<char*>(nullptr));
      }
      ::_exit(126);
    }
    ::close(input[0]);
    if (pid > 0 && vx::wait_with_limit(pid, std::chrono::seconds(30), &result.status)) {
      result.screen = read_file(dir_ / "screen.out");
    }
    return result;
  }

  fs::path dir_;
};

bool exited_zero(int status) { return WIFEXITED(status) && WEXITSTATUS(status) == 0; }

// The working folder's DOS name is the one the listing of its parent gives it: a variant that
// sorts before it (the first letter in which they differ a capital there) keeps the plain name.
TEST_F(CaseVariants, TheWorkingFolderBesideItsVariant) {
  struct Case {
    std::vector<std::string> folders;
    std::string working;
    std::string shown;  // the end of the folder line on the screen
  };
  const Case cases[] = {
      {{"Bills", "bIlls"}, "bIlls", "\\BILLS~1\r\n"},
      {{"Bills", "bIlls"}, "Bills", "\\BILLS\r\n"},
      {{"Zone", "zone"}, "zone", "\\ZONE~1\r\n"},
      {{"zoned"}, "zoned", "\\ZONED\r\n"},
  };
  int n = 0;
  for (const Case& c : cases) {
    const fs::path parent = dir_ / ("p" + std::to_string(++n));
    for (const std::string& folder : c.folders) fs::create_directories(parent / folder);
    std::ofstream(parent / c.working / "CALLS.LOG", std::ios::binary) << log_for("THE BOARD");
    const Outcome r = run(parent / c.working, "CALLS.LOG\nBILL.TXT\n");
    EXPECT_TRUE(exited_zero(r.status)) << c.working;
    const std::string line = "\\P" + std::to_string(n) + c.shown;
    EXPECT_NE(r.screen.find(line), std::string::npos)
        << c.working << " should show " << line << "\n"
        << r.screen.substr(0, 400);
    EXPECT_NE(read_file(parent / c.working / "BILL.TXT").find("THE BOARD"), std::string::npos);
  }
}

// A folder that may be entered but not listed (mode 311 as its owner, 711 as another user):
// names in capitals inside it are found when typed in small letters, on the way to the log
// and to the report.
TEST_F(CaseVariants, CapitalsInAFolderThatCannotBeListed) {
  const bool root = ::geteuid() == 0;
  if (root && ::access("/usr/bin/setpriv", X_OK) != 0 && ::access("/bin/setpriv", X_OK) != 0) {
    GTEST_SKIP() << "running as root without setpriv: no ordinary user to run as";
  }
  fs::create_directory(dir_ / "bin");
  fs::copy_file(VELDORAX_PROGRAM, dir_ / "bin" / "veldorax");
  const fs::path shared = dir_ / "shared";
  const fs::path bills = shared / "BILLS";
  const fs::path other = dir_ / "other";
  fs::create_directories(bills);
  fs::create_directory(other);
  std::ofstream(bills / "CALLS.LOG", std::ios::binary) << log_for("BOARD IN CAPITALS");
  if (root) {
    for (const fs::path& p : {bills, other, bills / "CALLS.LOG"}) {
      ASSERT_EQ(::chown(p.c_str(), 65534, 65534), 0);
    }
  }
  const auto open_to_all = fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                           fs::perms::others_read | fs::perms::others_exec;
  fs::permissions(dir_, open_to_all);
  fs::permissions(dir_ / "bin", open_to_all);
  ASSERT_EQ(::chmod(shared.c_str(), root ? 0711 : 0311), 0);

  const Outcome r = run(other, "..\\shared\\bills\\calls.log\n..\\shared\\bills\\bill.txt\n", root,
                        dir_ / "bin" / "veldorax");
  EXPECT_TRUE(exited_zero(r.status));
  EXPECT_EQ(r.screen.find(" in module VELDORAX at address "), std::string::npos) << r.screen;
  EXPECT_NE(read_file(bills / "bill.txt").find("BOARD IN CAPITALS"), std::string::npos);
}

}  // namespace
