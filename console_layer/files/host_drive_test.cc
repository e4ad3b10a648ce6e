#include "console_layer/files/host_drive.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "testing/file_test_fixture.h"
#include "testing/test_util.h"

namespace vx {
namespace {

// The real file system, watched: it counts the listings of each directory, refuses to list
// the chosen ones (as a directory of mode 711 refuses its other users), and adds made-up
// entries to the listing of one directory (which are never opened), whose size then grows
// with them.
class WatchedFileSystem : public FaultyFileSystem {
 public:
  using FaultyFileSystem::FaultyFileSystem;
  int list(const std::string& directory, std::vector<HostEntry>* entries) override {
    ++listings[directory];
    if (unlistable.count(directory) != 0) return -EACCES;
    const int r = FaultyFileSystem::list(directory, entries);
    if (r == 0 && directory == crowded) {
      for (int i = 0; i < made_up; ++i) {
        std::string number = std::to_string(i);
        number.insert(0, 6 - number.size(), '0');
        entries->push_back(HostEntry{"entry-" + number, i % 10 == 0});
      }
    }
    return r;
  }
  // The crowded directory, and those chosen, are as large as their entries make them; the
  // sizes given stand for others.
  std::int64_t directory_size(const std::string& directory) override {
    ++sizes_asked;
    if (directory == crowded || crowded_too.count(directory) != 0) {
      return 32 * static_cast<std::int64_t>(made_up) + (std::int64_t{1} << 20);
    }
    if (const auto it = sizes.find(directory); it != sizes.end()) return it->second;
    return FaultyFileSystem::directory_size(directory);
  }
  int standard_stream(int stream, FileIdentity* identity) override {
    if (stream != 1 || standard_output.empty()) return -EBADF;
    const int fd = ::open(standard_output.c_str(), O_RDONLY | O_CLOEXEC);
    FileKind kind;
    const int r = fd < 0 ? -errno : FaultyFileSystem::kind(fd, &kind, identity);
    if (fd >= 0) ::close(fd);
    return r;
  }

  std::map<std::string, int> listings;
  std::set<std::string> unlistable;
  std::set<std::string> crowded_too;  // no made-up entries, only the size
  std::map<std::string, std::int64_t> sizes;
  int sizes_asked = 0;
  std::string crowded;
  int made_up = 0;
  std::string standard_output;  // the file that stands for standard output
};

class HostDriveTest : public FileLayerTest {
 protected:
  FileTable& watched_table() { return table(nullptr, &watched_); }
  // Every line of an input file.
  std::string all_of(int file_number) {
    std::string out;
    while (!table().at_end(file_number)) out.append(table().read_line(file_number).view());
    return out;
  }
  void put(int file_number, const char* text) {
    OutputChannel& channel = table().output_channel(file_number);
    put_line(channel, Text(text));
    channel.end_statement();
  }
  void expect_each_listed_at_most_once() {
    for (const auto& [directory, count] : watched_.listings) {
      EXPECT_EQ(count, 1) << directory << " listed " << count << " times";
    }
  }

  WatchedFileSystem watched_{real_};
};

// Entries that come and go after the run has first looked into a directory change no DOS
// name of it: an alias names the entry it named, also the working directory's own alias
// when a sibling that sorts first appears; a new entry is found by its own name, and a
// report the run created is found again under its DOS name.
TEST_F(HostDriveTest, DosNamesKeepTheirMeaningForTheRun) {
  std::filesystem::create_directories(path("long-directory-name-1"));
  std::filesystem::create_directories(path("long-directory-name-2"));
  write_file("long-directory-name-1/calls.log", "sibling");
  write_file("long-directory-name-2/calls.log", "own");
  write_file("long-directory-name-2/long distance calls.text", "long");
  std::filesystem::current_path(path("long-directory-name-2"));
  const std::string here = path("long-directory-name-2/");
  watched_table().list_directory("");
  EXPECT_EQ(console_.screen.bytes().find("\\LONG-D~2\r\n") + 11,
            console_.screen.bytes().find("\r\n") + 2);

  std::filesystem::create_directories(path("long-directory-name-0"));
  write_file("long-directory-name-0/calls.log", "first");
  write_file("long-directory-name-2/long distance a.text", "new");  // would be LONGDI~1.TEX
  write_file("long-directory-name-2/longdi~1.tex", "literal");      // a plain name like it
  write_file("long-directory-name-2/later.log", "later");

  for (const char* name : {"calls.log", "..\\LONG-D~2\\CALLS.LOG", "..\\long-d~2\\calls.log"}) {
    SCOPED_TRACE(name);
    table().open_for_input(Text(name), 1);
    EXPECT_EQ(all_of(1), "own");
    table().close_all();
  }
  table().open_for_input("LONGDI~1.TEX", 1);
  EXPECT_EQ(all_of(1), "long");
  table().open_for_input("LATER.LOG", 2);  // new since the listing: by its host name
  EXPECT_EQ(all_of(2), "later");
  table().open_for_output("Report.Txt", 3);
  put(3, "report");
  table().close_all();
  table().open_for_input("REPORT.TXT", 1);  // no case of it is the host name but the typed one
  EXPECT_EQ(all_of(1), "report");
  EXPECT_FAILURE(table().open_for_output("report.txt", 2), failure::kFileAlreadyOpen);
  table().close_all();

  // The listing again: the kept names, without the entries that came since.
  console_.screen.clear();
  table().list_directory("");
  const std::string& screen = console_.screen.bytes();
  EXPECT_NE(screen.find("LONGDI~1.TEX"), std::string::npos) << screen;
  EXPECT_EQ(screen.find("LONGDI~2.TEX"), std::string::npos) << screen;
  EXPECT_NE(screen.find("LATER   .LOG"), std::string::npos) << screen;
  EXPECT_NE(screen.find("REPORT  .TXT"), std::string::npos) << screen;
  expect_each_listed_at_most_once();
  EXPECT_EQ(read_file("long-directory-name-1/calls.log"), "sibling");
}

// A run in a folder whose parent holds 100,000 entries (made up, and all with the same six
// alias bytes as the folder): every host directory is listed once, the folder's alias is
// worked out among them all, and names through the parent lead back to the folder.
TEST_F(HostDriveTest, EachDirectoryListedOnceUnderACrowdedParent) {
  std::filesystem::create_directories(path("entry-bills"));
  write_file("entry-bills/calls.log", "x\r\n");
  std::filesystem::current_path(path("entry-bills"));
  watched_.crowded = directory_;
  watched_.made_up = 100000;

  watched_table().list_directory("");
  const std::string& screen = console_.screen.bytes();
  EXPECT_EQ(screen.substr(0, screen.find("\r\n")).substr(screen.find("\\E~100001")), "\\E~100001");
  table().open_for_input("CALLS.LOG", 1);
  all_of(1);
  table().open_for_output("BILL.TXT", 2);
  put(2, "bill");
  table().open_for_input("..\\E~100001\\CALLS.LOG", 3);
  std::string absolute = "C:";
  for (const char c : directory_) absolute.push_back(c == '/' ? '\\' : c);
  table().open_for_input(Text(absolute + "\\E~100001\\bill.txt"), 4);
  EXPECT_FAILURE(table().open_for_output(Text(absolute + "\\E~100001\\calls.log"), 5),
                 failure::kFileAlreadyOpen);
  EXPECT_FAILURE(table().open_for_input("..\\entry-bi\\calls.log", 5), failure::kPathNotFound);
  table().close_all();

  expect_each_listed_at_most_once();
  EXPECT_EQ(watched_.listings[directory_], 1);
  EXPECT_EQ(watched_.listings["."], 1);
}

// A folder with an 8.3 name keeps it unless a case variant of it that sorts first is beside
// it, which lookups by name tell without listing the parent of 100,000 entries; with such a
// variant there, the parent is listed once and the folder gets an alias.
TEST_F(HostDriveTest, AnEightThreeFolderNeedsNoListingOfItsParent) {
  std::filesystem::create_directories(path("bills"));
  write_file("bills/calls.log", "x\r\n");
  std::filesystem::current_path(path("bills"));
  watched_.crowded = directory_;
  watched_.made_up = 100000;
  struct Case {
    std::string dos_name;
    int parent_listings;
  };
  for (const Case& c : {Case{"BILLS", 0}, Case{"BILLS~1", 1}}) {
    SCOPED_TRACE(c.dos_name);
    table_.reset();
    watched_.listings.clear();
    console_.screen.clear();
    watched_table().list_directory("");
    const std::string& screen = console_.screen.bytes();
    EXPECT_EQ(screen.find("\\" + c.dos_name + "\r\n") + c.dos_name.size() + 3,
              screen.find("\r\n") + 2);
    table().open_for_input("CALLS.LOG", 1);
    table().open_for_input(Text("..\\" + c.dos_name + "\\calls.log"), 2);
    table().open_for_output("BILL.TXT", 3);
    table().close_all();
    expect_each_listed_at_most_once();
    EXPECT_EQ(watched_.listings[directory_], c.parent_listings);
    std::filesystem::create_directories(path("Bills"));
  }
}

// The working folder beside case variants of itself, and beside names that share its alias
// bytes, gets the DOS name of its parent's listing, whether the parent is tiny (listed at
// once where there are 32 variants or more that could sort first, else looked into by name
// and listed when a variant is there) or crowded (lookups by name, then the listing where a
// variant sorts first).
TEST_F(HostDriveTest, TheWorkingFolderHasItsListedNameUnderASmallOrACrowdedParent) {
  struct Case {
    std::vector<std::string> folders;
    std::string working;
    std::string dos_name;
    int tiny_listings;  // of the tiny parent
  };
  const Case cases[] = {
      {{"Bills", "bIlls"}, "bIlls", "BILLS~1", 1},  // 23 variants, Bills among them
      {{"Bills", "bIlls"}, "Bills", "BILLS", 0},    // 15, none there
      {{"bIlls", "bilLs"}, "bilLs", "BILLS~1", 1},
      {{"bIlls", "bilLs"}, "bIlls", "BILLS", 0},
      {{"Zone", "zone"}, "zone", "ZONE~1", 1},
      {{"zoned"}, "zoned", "ZONED", 0},                       // 31
      {{"projects", "PROJECTS"}, "projects", "PROJEC~1", 1},  // 255
      {{"projects", "PROJECTS"}, "PROJECTS", "PROJECTS", 0},  // none
      {{"projects", "projectz"}, "projects", "PROJECTS", 1},
      {{"a1b2", "A1b2", "a1B2"}, "a1b2", "A1B2~2", 1},
      {{"a1b2", "A1b2", "a1B2"}, "a1B2", "A1B2~1", 1},
      {{"invoices", "invoices.old", "INVOICE"}, "invoices", "INVOICES", 1},
      {{"Long Folder Name", "longfo~1"}, "Long Folder Name", "LONGFO~2", 1},
      {{"abcdefgh.txt", "ABCDEFGH.TXT"}, "abcdefgh.txt", "ABCDEF~1.TXT", 1},
  };
  int n = 0;
  for (const Case& c : cases) {
    for (const bool crowded : {false, true}) {
      SCOPED_TRACE(c.working + (crowded ? ", crowded" : ", small"));
      const std::string parent = directory_ + "/p" + std::to_string(++n);
      for (const std::string& folder : c.folders) {
        std::filesystem::create_directories(parent + "/" + folder);
      }
      std::filesystem::current_path(parent + "/" + c.working);
      watched_.crowded_too.clear();
      watched_.sizes.clear();
      if (crowded) watched_.crowded_too.insert(parent);
      if (!crowded) watched_.sizes[parent] = 1;
      watched_.listings.clear();
      HostDrive drive(watched_);
      const std::string shown = drive.current_directory('C');
      EXPECT_EQ(shown.substr(shown.rfind('\\') + 1), c.dos_name);
      expect_each_listed_at_most_once();
      if (!crowded) {
        EXPECT_EQ(watched_.listings[parent], c.tiny_listings);
      }
    }
  }
  std::filesystem::current_path(directory_);
}

// A parent on the way is listed where that costs less than the lookups of the case variants
// that could sort before the folder's name, by its size: 32 lookups for its first 4 KiB, one
// more for each 32 bytes past them. A parent of one block is spared its listing for "tmp" (7
// variants), "Bills" (one capital first: 15) and "zoned" (31), and listed for "abcdefg"
// (127), "projects" (255) and a name lookups cannot settle; a /tmp of 12 KiB is listed for
// none; a variant found beside the folder brings the listing, which gives the alias.
TEST_F(HostDriveTest, AParentOnTheWayIsListedWhereThatCostsLessThanTheLookups) {
  struct Case {
    std::vector<std::string> folders;
    std::string working;
    std::int64_t size;
    std::string dos_name;
    int listings;
  };
  const Case cases[] = {
      {{"tmp"}, "tmp", 4096, "TMP", 0},
      {{"tmp"}, "tmp", 1, "TMP", 0},
      {{"Bills"}, "Bills", 4096, "BILLS", 0},
      {{"zoned"}, "zoned", 1, "ZONED", 0},
      {{"abcdef"}, "abcdef", 5088, "ABCDEF", 1},  // 63 variants: 4096 + 31 * 32
      {{"abcdef"}, "abcdef", 5089, "ABCDEF", 0},
      {{"abcdefg"}, "abcdefg", 4096, "ABCDEFG", 1},
      {{"projects"}, "projects", 4096, "PROJECTS", 1},
      {{"projects"}, "projects", 11232, "PROJECTS", 1},  // 4096 + 223 * 32
      {{"projects"}, "projects", 11233, "PROJECTS", 0},
      {{"projects"}, "projects", 12288, "PROJECTS", 0},
      {{"PROJECTS"}, "PROJECTS", 1, "PROJECTS", 0},
      {{"Long Folder Name"}, "Long Folder Name", 1 << 20, "LONGFO~1", 1},
      {{"tmp", "Tmp"}, "tmp", 4096, "TMP~1", 1},
      {{"tmp", "tmP"}, "tmP", 4096, "TMP", 0},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.working + ", " + std::to_string(c.size) + " bytes");
    const std::string parent = directory_ + "/q" + std::to_string(++n);
    for (const std::string& folder : c.folders) {
      std::filesystem::create_directories(parent + "/" + folder);
    }
    std::filesystem::current_path(parent + "/" + c.working);
    watched_.sizes = {{parent, c.size}};
    watched_.listings.clear();
    HostDrive drive(watched_);
    const std::string shown = drive.current_directory('C');
    EXPECT_EQ(shown.substr(shown.rfind('\\') + 1), c.dos_name);
    expect_each_listed_at_most_once();
    EXPECT_EQ(watched_.listings[parent], c.listings);
  }
  std::filesystem::current_path(directory_);
}

// A folder under a directory that may be entered but not listed: the run shows and lists
// the folder, opens in it, and crosses the directory by the names it kept for the way and by
// host names looked up directly (as typed, upper-case, lower-case). What no lookup finds
// fails as the listing failed.
TEST_F(HostDriveTest, ADirectoryThatCannotBeListedIsCrossedByName) {
  std::filesystem::create_directories(path("shared/bills"));
  std::filesystem::create_directories(path("shared/Other"));
  std::filesystem::create_directories(path("shared/lower"));
  std::filesystem::create_directories(path("shared/long folder name"));
  write_file("shared/bills/calls.log", "bills");
  write_file("shared/Other/a.log", "other");
  write_file("shared/lower/a.log", "lower");
  std::filesystem::current_path(path("shared/bills"));
  watched_.unlistable.insert(path("shared"));

  watched_table().list_directory("");
  const std::string& screen = console_.screen.bytes();
  EXPECT_EQ(screen.substr(0, screen.find("\r\n")).substr(screen.find("\\SHARED")),
            "\\SHARED\\BILLS");
  EXPECT_NE(screen.find("CALLS   .LOG"), std::string::npos) << screen;
  table().open_for_input("calls.log", 1);
  EXPECT_EQ(all_of(1), "bills");
  table().open_for_output("bill.txt", 2);
  table().close_all();

  struct Case {
    const char* name;
    bool output;
    int failure;  // 0: opens
  };
  const Case cases[] = {
      {"..\\OTHER\\A.LOG", false, failure::kPathFileAccessError},  // no case of it is "Other"
      {"..\\bills\\calls.log", false, 0},                          // the kept name of the way
      {"..\\..\\SHARED\\BILLS\\CALLS.LOG", false, 0},
      {"..\\Other\\a.log", false, 0},   // as typed
      {"..\\LOWER\\A.LOG", false, 0},   // in lower case
      {"..\\Other\\new.txt", true, 0},  // in a listable folder below: created
      {"..\\OTHER\\A.LOG", false, 0},   // once found, OTHER is "Other" for the run
      {"..\\nobody\\a.log", false, failure::kPathFileAccessError},
      {"..\\missing.log", false, failure::kPathFileAccessError},
      {"..\\missing.txt", true, failure::kPathFileAccessError},
      {"..\\LONGFO~1\\a.log", false, failure::kPathFileAccessError},  // aliases unknown there
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.failure == 0 && c.output) {
      table().open_for_output(Text(c.name), 1);
    } else if (c.failure == 0) {
      table().open_for_input(Text(c.name), 1);
    } else if (c.output) {
      EXPECT_FAILURE(table().open_for_output(Text(c.name), 1), c.failure);
    } else {
      EXPECT_FAILURE(table().open_for_input(Text(c.name), 1), c.failure);
    }
    table().close_all();
  }
  EXPECT_TRUE(std::filesystem::exists(path("shared/Other/new.txt")));
  EXPECT_FALSE(std::filesystem::exists(path("shared/missing.txt")));
  EXPECT_FAILURE(table().list_directory("..\\"), failure::kFileNotFound);
  expect_each_listed_at_most_once();
}

// A report that is the program's own standard output is already open: nothing is cut or
// written. /dev/null, a device node that many share, is no such report.
TEST_F(HostDriveTest, TheStandardOutputIsAlreadyOpen) {
  write_file("calls.log", "x\r\n");
  write_file("out.txt", "transcript");
  watched_.standard_output = path("out.txt");
  watched_table().open_for_input("calls.log", 1);
  EXPECT_FAILURE(table().open_for_output("OUT.TXT", 2), failure::kFileAlreadyOpen);
  EXPECT_EQ(read_file("out.txt"), "transcript");
  watched_.standard_output = "/dev/null";
  table().open_for_output("/dev/null", 2);
  table().close_all();
}

}  // namespace
}  // namespace vx
