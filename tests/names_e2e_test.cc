// Names that keep their meaning, with the built program: runs in sibling directories whose
// names get aliases, while siblings that sort before them come and go; a sibling that appears
// while the program waits at a prompt or in the open of a FIFO; a folder under a directory
// that may be entered but not listed, as an ordinary user; and a report that is the program's
// own standard output or error. Each run must read its own log and write its own report,
// and no file may appear anywhere else.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "testing/program_run.h"

namespace {

namespace fs = std::filesystem;
using vx::read_file;
using vx::write_file;

// A log of one long-distance call to a board of that name: the report's call line shows the
// name, so a report tells which log it was made from.
std::string log_for(const std::string& board) {
  std::string connect = "19:42:07  04-15-91  Connected 2400";
  connect.resize(38, ' ');
  std::string number = "19:42:09  04-15-91  Phone number";
  number.resize(38, ' ');
  return connect + board + "\r\n" + number + "1-555-555-0199\r\n" +
         "19:57:30  04-15-91  Elapsed time online 00:15:00\r\n";
}

std::string board_of(int folder) { return "BOARD OF FOLDER " + std::to_string(folder); }

const std::string kFailureAt = " in module VELDORAX at address ";

// Every entry below `root`, as paths relative to it.
std::set<std::string> tree(const fs::path& root) {
  std::set<std::string> out;
  std::error_code error;
  for (auto it = fs::recursive_directory_iterator(root, error);
       !error && it != fs::recursive_directory_iterator(); it.increment(error)) {
    out.insert(fs::relative(it->path(), root).string());
  }
  return out;
}

// How the program is started: in `directory`, standard error to /dev/null unless the test
// names a file.
vx::Launch launch_in(const fs::path& directory, const std::string& input = "") {
  vx::Launch launch;
  launch.directory = directory;
  launch.input = input;
  launch.error_file = "/dev/null";
  return launch;
}

// Runs the program to its end; its wait status, or -1 when it had to be killed.
int finish(vx::Run& run) {
  run.wait_for_exit();
  return run.wait_status();
}

bool exited_zero(int status) {
  return status >= 0 && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// The screen of a run ends with the report of this failure.
void expect_failure(const vx::Run& child, int status, const std::string& message) {
  EXPECT_TRUE(exited_zero(status)) << status;
  const std::string line = "\r\n" + message + kFailureAt;
  const std::size_t at = child.output().rfind(line);
  ASSERT_NE(at, std::string::npos) << child.output();
  EXPECT_EQ(child.output().size(), at + line.size() + 11) << "the failure report ends the screen";
}

class NamesRun : public ::testing::Test {
 protected:
  void SetUp() override {
    // An 8.3 name, so that the DOS name of the root of the test stays its own.
    std::string pattern = (fs::temp_directory_path() / "vxXXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    root_ = pattern;
  }
  void TearDown() override {
    open_up(root_);  // directories the test made unlistable, so that they can go
    std::error_code error;
    fs::remove_all(root_, error);
  }
  static void open_up(const fs::path& directory) {
    std::error_code error;
    fs::permissions(directory, fs::perms::owner_all, fs::perm_options::add, error);
    for (const fs::directory_entry& e : fs::directory_iterator(directory, error)) {
      if (e.is_directory(error) && !e.is_symlink(error)) open_up(e.path());
    }
  }

  // The sibling folders long-directory-name-1 .. -n under the root, each with a log of its own.
  std::vector<fs::path> make_folders(int n) {
    std::vector<fs::path> folders;
    for (int i = 1; i <= n; ++i) {
      folders.push_back(root_ / ("long-directory-name-" + std::to_string(i)));
      fs::create_directory(folders.back());
      write_file(folders.back() / "CALLS.LOG", log_for(board_of(i)));
    }
    return folders;
  }

  fs::path root_;
};

// Eight runs at once, one in each of eight sibling folders whose DOS names are aliases
// (LONG-D~1 ..), while a loop creates and removes two siblings that sort before all of them
// and so shift every alias by one or two. Every run reads its own log and writes its own
// report (a name of its own, so that a report written elsewhere is seen), and in the end the
// tree holds exactly the logs and the reports. VELDORAX_NAME_RUNS sets the runs per folder.
TEST_F(NamesRun, RunsAtOnceInSiblingFoldersWhileSiblingsComeAndGo) {
  constexpr int kFolders = 8;
  const char* runs_setting = std::getenv("VELDORAX_NAME_RUNS");
  const int runs = runs_setting != nullptr ? std::atoi(runs_setting) : 250;
  const std::vector<fs::path> folders = make_folders(kFolders);

  std::atomic<bool> stop{false};
  std::atomic<int> sibling_not_empty{0};
  std::thread siblings([&] {
    const fs::path first = root_ / "long-directory-name-";
    const fs::path second = root_ / "long-directory-name-0";
    for (int round = 0; !stop; ++round) {
      const fs::path& p = round % 3 == 0 ? first : second;
      if (::mkdir(p.c_str(), 0755) != 0 && ::rmdir(p.c_str()) != 0) ++sibling_not_empty;
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    for (const fs::path& p : {first, second}) {
      if (::rmdir(p.c_str()) != 0 && errno != ENOENT) ++sibling_not_empty;
    }
  });

  std::mutex mutex;
  std::vector<std::string> faults;
  std::vector<std::thread> workers;
  for (int f = 0; f < kFolders; ++f) {
    workers.emplace_back([&, f] {
      for (int r = 0; r < runs; ++r) {
        const std::string report = "RUN" + std::to_string(r) + ".TXT";
        vx::Run child(
            launch_in(folders[static_cast<std::size_t>(f)], "CALLS.LOG\r" + report + "\r"));
        const int status = finish(child);
        std::string fault;
        if (!exited_zero(status)) {
          fault = "ended with status " + std::to_string(status);
        } else if (const auto at = child.output().find(kFailureAt); at != std::string::npos) {
          fault = child.output().substr(child.output().rfind("\r\n", at) + 2);
        } else if (child.output().find(board_of(f + 1)) == std::string::npos) {
          fault = "the screen does not show its own log";
        }
        if (!fault.empty()) {
          const std::lock_guard<std::mutex> lock(mutex);
          faults.push_back("folder " + std::to_string(f + 1) + ", " + report + ": " + fault);
        }
      }
    });
  }
  for (std::thread& t : workers) t.join();
  stop = true;
  siblings.join();

  EXPECT_EQ(sibling_not_empty, 0) << "a run wrote into a sibling that came and went";
  for (std::size_t i = 0; i < faults.size() && i < 20; ++i) ADD_FAILURE() << faults[i];
  EXPECT_EQ(faults.size(), 0u);
  std::set<std::string> expected;
  for (int f = 0; f < kFolders; ++f) {
    const fs::path& folder = folders[static_cast<std::size_t>(f)];
    const std::string name = folder.filename().string();
    expected.insert(name);
    expected.insert(name + "/CALLS.LOG");
    for (int r = 0; r < runs; ++r) {
      const std::string report = "RUN" + std::to_string(r) + ".TXT";
      expected.insert(name + "/" + report);
      const std::string bytes = read_file(folder / report);
      EXPECT_NE(bytes.find(board_of(f + 1)), std::string::npos) << name << "/" << report;
      EXPECT_TRUE(bytes.size() > 3 && bytes.compare(bytes.size() - 3, 3, "\x0C\r\n") == 0)
          << name << "/" << report << " is not whole";
    }
  }
  EXPECT_EQ(tree(root_), expected);
}

// The same race made certain: the program waits at each prompt on a pipe while a sibling
// that sorts first is created, and the answers use the DOS name of the working directory that
// the program showed (LONG-D~2), which with the new sibling would be another folder's alias
// if it were worked out anew. The log read and the report written are the folder's own.
TEST_F(NamesRun, ASiblingCreatedAtEachPromptChangesNothing) {
  const std::vector<fs::path> folders = make_folders(2);
  vx::Launch launch = launch_in(folders[1]);
  launch.keep_input_open = true;
  vx::Run child(launch);
  ASSERT_TRUE(child.wait_for_output("Filename to  Read: ")) << child.output();
  const std::size_t shown = child.output().find("\\LONG-D~2\r\n");
  ASSERT_NE(shown, std::string::npos) << child.output();
  const std::size_t line = child.output().rfind("\r\n", shown) + 2;
  const std::string current = child.output().substr(line, shown + 9 - line);  // C:\...\LONG-D~2

  // With it, LONG-D~2 would be long-directory-name-1.
  fs::create_directory(root_ / "long-directory-name-0");
  write_file(root_ / "long-directory-name-0" / "CALLS.LOG", log_for(board_of(0)));
  child.send(current + "\\CALLS.LOG\r");
  ASSERT_TRUE(child.wait_for_output("Filename to Write: ")) << child.output();
  // And now long-directory-name-0.
  fs::create_directory(root_ / "long-directory-name-");
  child.send("..\\LONG-D~2\\REPORT.TXT\r");
  child.close_input();
  const int status = finish(child);

  EXPECT_TRUE(exited_zero(status));
  EXPECT_EQ(child.output().find(kFailureAt), std::string::npos) << child.output();
  EXPECT_NE(child.output().find(board_of(2)), std::string::npos) << "the folder's own log";
  EXPECT_NE(read_file(folders[1] / "REPORT.TXT").find(board_of(2)), std::string::npos);
  EXPECT_EQ(tree(root_),
            (std::set<std::string>{
                "long-directory-name-", "long-directory-name-0", "long-directory-name-0/CALLS.LOG",
                "long-directory-name-1", "long-directory-name-1/CALLS.LOG", "long-directory-name-2",
                "long-directory-name-2/CALLS.LOG", "long-directory-name-2/REPORT.TXT"}));
}

// The log is a FIFO. While the program waits in its open for a writer, a sibling that sorts
// first appears; the log's own name given as the report is still the open log: "File already
// open", and nothing is written into the FIFO or anywhere else.
TEST_F(NamesRun, TheLogFifoAsTheReportWhileASiblingAppears) {
  const std::vector<fs::path> folders = make_folders(2);
  fs::remove(folders[1] / "CALLS.LOG");
  ASSERT_EQ(::mkfifo((folders[1] / "CALLS.LOG").c_str(), 0644), 0);
  vx::Run child(launch_in(folders[1], "CALLS.LOG\rcalls.log\r"));

  // The program waits in the open of the FIFO.
  ASSERT_TRUE(child.wait_for_output("Filename to Write: ")) << child.output();
  ASSERT_TRUE(vx::wait_until_blocked(child.pid(), {SYS_openat, SYS_open}));
  fs::create_directory(root_ / "long-directory-name-0");
  const int writer = ::open((folders[1] / "CALLS.LOG").c_str(), O_WRONLY | O_CLOEXEC);
  ASSERT_GE(writer, 0);
  // The writer's open lets the program's open go on; it may then refuse the report and close
  // the FIFO before these bytes come, and the write meets a closed pipe.
  const std::string written = log_for("WRITTEN INTO THE FIFO");
  const ssize_t sent = ::write(writer, written.data(), written.size());
  EXPECT_TRUE(sent == static_cast<ssize_t>(written.size()) || (sent < 0 && errno == EPIPE))
      << std::strerror(errno);
  const int status = finish(child);
  ::close(writer);

  expect_failure(child, status, "File already open");
  EXPECT_EQ(tree(root_),
            (std::set<std::string>{"long-directory-name-0", "long-directory-name-1",
                                   "long-directory-name-1/CALLS.LOG", "long-directory-name-2",
                                   "long-directory-name-2/CALLS.LOG"}));
}

// The log is a FIFO, and the report is the same FIFO under a second name: a hard link or a
// symbolic link to it. "File already open", and nothing is written into the FIFO: once the run
// has ended, the test's own end of it holds no byte.
TEST_F(NamesRun, TheLogFifoUnderASecondNameAsTheReport) {
  ASSERT_EQ(::mkfifo((root_ / "CALLS.LOG").c_str(), 0644), 0);
  ASSERT_EQ(::link((root_ / "CALLS.LOG").c_str(), (root_ / "SECOND.LOG").c_str()), 0);
  fs::create_symlink("CALLS.LOG", root_ / "THIRD.LOG");
  // Held open for reading and writing, so that neither of the program's opens waits, and a
  // report written into the FIFO would stay in it.
  const int holder = ::open((root_ / "CALLS.LOG").c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(holder, 0);
  for (const char* second : {"SECOND.LOG", "THIRD.LOG", "second.log"}) {
    SCOPED_TRACE(second);
    vx::Run child(launch_in(root_, std::string("CALLS.LOG\r") + second + "\r"));
    const int status = finish(child);
    expect_failure(child, status, "File already open");
    char byte;
    EXPECT_EQ(::read(holder, &byte, 1), -1) << "the FIFO holds what the run wrote into it";
    if (HasFailure()) break;  // a run that read its own report back waited out the deadline
  }
  ::close(holder);
}

// `veldorax > OUT.TXT` answering OUT.TXT, and the same with standard error: the report would
// be the program's own stream. "File already open"; the file holds the transcript alone (and
// standard error's file stays empty).
TEST_F(NamesRun, TheReportIsTheProgramsOwnStandardOutputOrError) {
  write_file(root_ / "CALLS.LOG", log_for("THE EXAMPLE BOARD"));
  {
    vx::Launch launch = launch_in(root_);
    launch.input = "CALLS.LOG\rOUT.TXT\r";
    launch.output_file = root_ / "OUT.TXT";
    vx::Run child(launch);
    const int status = finish(child);
    EXPECT_TRUE(exited_zero(status));
    const std::string out = read_file(root_ / "OUT.TXT");
    const std::string line = "\r\nFile already open" + kFailureAt;
    const std::size_t at = out.find(line);
    ASSERT_NE(at, std::string::npos) << out;
    EXPECT_EQ(out.size(), at + line.size() + 11) << "the failure report ends the transcript";
    EXPECT_EQ(out.find("Filename to  Read: CALLS.LOG\r\n"), out.rfind("Filename to  Read: "));
    EXPECT_NE(out.find("Filename to Write: OUT.TXT\r\n"), std::string::npos) << out;
    EXPECT_EQ(out.find("Date      Time"), std::string::npos) << "no report in the transcript";
    EXPECT_EQ(out.find("THE EXAMPLE BOARD"), std::string::npos);
    EXPECT_EQ(out.find("OUT     .TXT"), out.rfind("OUT     .TXT")) << "one listing";
  }
  {
    vx::Launch launch = launch_in(root_);
    launch.input = "CALLS.LOG\rerr.txt\r";
    launch.error_file = root_ / "ERR.TXT";
    vx::Run child(launch);
    const int status = finish(child);
    expect_failure(child, status, "File already open");
    EXPECT_EQ(read_file(root_ / "ERR.TXT"), "");
  }
  EXPECT_EQ(tree(root_), (std::set<std::string>{"CALLS.LOG", "ERR.TXT", "OUT.TXT"}));
}

// A folder under a directory that its user may enter but not list (mode 711, as above shared
// and home folders), as an ordinary user: the run lists the folder, opens the log and writes
// the report; and from another folder, full names through the unlistable directory open the
// log and write a report. A name that no lookup finds there fails as its listing failed.
TEST_F(NamesRun, AFolderUnderADirectoryThatCannotBeListed) {
  const bool root = ::geteuid() == 0;  // as root, the runs are uid and gid 65534
  // The program itself where uid 65534 may run it, whatever the build directory allows.
  fs::create_directory(root_ / "bin");
  fs::copy_file(VELDORAX_PROGRAM, root_ / "bin" / "veldorax");
  const fs::path shared = root_ / "shared";
  const fs::path bills = shared / "bills";
  const fs::path other = root_ / "Other Folder";
  fs::create_directories(bills);
  fs::create_directory(other);
  write_file(bills / "CALLS.LOG", log_for("BOARD BEHIND 711"));
  if (root) {
    for (const fs::path& p : {bills, other, bills / "CALLS.LOG"}) {
      ASSERT_EQ(::chown(p.c_str(), 65534, 65534), 0);
    }
  }
  const auto open_to_all = fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                           fs::perms::others_read | fs::perms::others_exec;
  fs::permissions(root_, open_to_all);
  fs::permissions(root_ / "bin", open_to_all);
  // Root's directory of mode 711, or, as an ordinary user, one's own of mode 311.
  ASSERT_EQ(::chmod(shared.c_str(), root ? 0711 : 0311), 0);

  {
    vx::Launch launch = launch_in(bills);
    launch.program = (root_ / "bin" / "veldorax").string();
    if (root) launch.user = 65534;
    launch.input = "calls.log\rbill.txt\r";
    vx::Run child(launch);
    const int status = finish(child);
    EXPECT_TRUE(exited_zero(status));
    EXPECT_EQ(child.output().find(kFailureAt), std::string::npos) << child.output();
    EXPECT_NE(child.output().find("\\SHARED\\BILLS\r\n"), std::string::npos) << child.output();
    EXPECT_NE(child.output().find("CALLS   .LOG"), std::string::npos) << "the folder listed";
    EXPECT_NE(read_file(bills / "bill.txt").find("BOARD BEHIND 711"), std::string::npos);
  }
  {
    vx::Launch launch = launch_in(other);
    launch.program = (root_ / "bin" / "veldorax").string();
    if (root) launch.user = 65534;
    launch.input = "..\\shared\\bills\\calls.log\r..\\SHARED\\Bills\\BILL2.TXT\r";
    vx::Run child(launch);
    const int status = finish(child);
    EXPECT_TRUE(exited_zero(status));
    EXPECT_EQ(child.output().find(kFailureAt), std::string::npos) << child.output();
    EXPECT_NE(read_file(bills / "BILL2.TXT").find("BOARD BEHIND 711"), std::string::npos);
  }
  {
    vx::Launch launch = launch_in(other);
    launch.program = (root_ / "bin" / "veldorax").string();
    if (root) launch.user = 65534;
    launch.input = "..\\shared\\nobody\\calls.log\rbill.txt\r";
    vx::Run child(launch);
    const int status = finish(child);
    expect_failure(child, status, "Path/File access error");
  }
  EXPECT_FALSE(fs::exists(other / "bill.txt"));
}

}  // namespace
