// Host names that differ only in case, as the built program meets them: the working folder
// beside a case variant of itself is shown under the DOS name the parent's listing gives it,
// and in a folder that may be entered but not listed, a name in capitals is found when it is
// typed in small letters.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "testing/file_bytes.h"
#include "testing/program_run.h"

namespace {

namespace fs = std::filesystem;
using vx::read_file;

// A log of one call to the named board.
std::string log_for(const std::string& board) {
  return "19:42:07  04-15-91  Connected 2400    " + board +
         "\r\n"
         "19:42:09  04-15-91  Phone number      1-555-555-0199\r\n"
         "19:57:30  04-15-91  Elapsed time online 00:15:00\r\n";
}

using vx::Outcome;

class CaseVariants : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = vx::make_temp_folder();
    ASSERT_FALSE(dir_.empty());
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

  // The program in `directory` with the answers piped, as `user` when one is given.
  Outcome run(const fs::path& directory, const std::string& answers,
              std::optional<unsigned> user = std::nullopt,
              const fs::path& program = VELDORAX_PROGRAM) {
    vx::Launch launch;
    launch.program = program.string();
    launch.directory = directory;
    launch.input = answers;
    launch.output_file = dir_ / "screen.out";
    launch.user = user;
    return vx::run(launch);
  }

  fs::path dir_;
};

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
    vx::write_file(parent / c.working / "CALLS.LOG", log_for("THE BOARD"));
    const Outcome r = run(parent / c.working, "CALLS.LOG\nBILL.TXT\n");
    EXPECT_TRUE(r.exited_zero()) << c.working;
    const std::string line = "\\P" + std::to_string(n) + c.shown;
    EXPECT_NE(r.screen.find(line), std::string::npos)
        << c.working << " should show " << line << "\n"
        << r.screen.substr(0, 400);
    EXPECT_NE(read_file(parent / c.working / "BILL.TXT").find("THE BOARD"), std::string::npos);
  }
}

// A folder that may be entered but not listed (mode 311 as its owner, 711 as another user):
// names in capitals inside it are found when typed in small letters, on the way to the log
// and to the report. Where both calls.log and CALLS.LOG stand, the name as typed is the one
// read, in either case.
TEST_F(CaseVariants, CapitalsInAFolderThatCannotBeListed) {
  const bool root = ::geteuid() == 0;
  fs::create_directory(dir_ / "bin");
  fs::copy_file(VELDORAX_PROGRAM, dir_ / "bin" / "veldorax");
  const fs::path shared = dir_ / "shared";
  const fs::path bills = shared / "BILLS";
  const fs::path other = dir_ / "other";
  fs::create_directories(bills);
  fs::create_directory(other);
  vx::write_file(bills / "CALLS.LOG", log_for("BOARD IN CAPITALS"));
  const fs::path both = shared / "both";
  fs::create_directory(both);
  vx::write_file(both / "calls.log", log_for("BOARD IN SMALL LETTERS"));
  vx::write_file(both / "CALLS.LOG", log_for("BOARD IN CAPITALS"));
  if (root) {
    for (const fs::path& p :
         {bills, other, bills / "CALLS.LOG", both / "calls.log", both / "CALLS.LOG"}) {
      ASSERT_EQ(::chown(p.c_str(), 65534, 65534), 0);
    }
  }
  const auto open_to_all = fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                           fs::perms::others_read | fs::perms::others_exec;
  fs::permissions(dir_, open_to_all);
  fs::permissions(dir_ / "bin", open_to_all);
  ASSERT_EQ(::chmod(shared.c_str(), root ? 0711 : 0311), 0);
  ASSERT_EQ(::chmod(both.c_str(), root ? 0711 : 0311), 0);

  // The other user reaches the test's folder through every folder above it.
  for (fs::path up = dir_.parent_path(); root && up != up.root_path(); up = up.parent_path()) {
    ASSERT_NE(fs::status(up).permissions() & fs::perms::others_exec, fs::perms::none) << up;
  }

  const Outcome r =
      run(other, "..\\shared\\bills\\calls.log\n..\\shared\\bills\\bill.txt\n",
          root ? std::optional<unsigned>(65534) : std::nullopt, dir_ / "bin" / "veldorax");
  EXPECT_TRUE(r.exited_zero());
  EXPECT_EQ(r.screen.find(" in module VELDORAX at address "), std::string::npos) << r.screen;
  EXPECT_NE(read_file(bills / "bill.txt").find("BOARD IN CAPITALS"), std::string::npos);

  struct Typed {
    std::string log;
    std::string board;
  };
  for (const Typed& t :
       {Typed{"calls.log", "BOARD IN SMALL LETTERS"}, Typed{"CALLS.LOG", "BOARD IN CAPITALS"}}) {
    const Outcome read =
        run(other, "..\\shared\\both\\" + t.log + "\nONE.TXT\n",
            root ? std::optional<unsigned>(65534) : std::nullopt, dir_ / "bin" / "veldorax");
    EXPECT_TRUE(read.exited_zero()) << t.log;
    EXPECT_NE(read.screen.find(t.board), std::string::npos) << t.log << "\n" << read.screen;
  }
}

}  // namespace
