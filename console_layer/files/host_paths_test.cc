#include "console_layer/files/host_paths.h"

#include <unistd.h>

#include <filesystem>

#include "testing/file_test_fixture.h"

namespace vx {
namespace {

namespace fs = std::filesystem;

class HostPathsTest : public FileLayerTest {
 protected:
  void SetUp() override {
    FileLayerTest::SetUp();
    fs::create_directories(path("Phone Bills/2027"));
    fs::create_directories(path("real/inner"));
    fs::create_symlink("real/inner", path("link"));
    for (const char* name :
         {"calls.log", "january-1991-calls.log", "Phone Bills/march calls.log", "caf\xC3\xA9.log",
          "real/x.log", "real/inner/y.log", ".hidden", "bill-january-old.txt"}) {
      write_file(name, "x");
    }
    // The DOS form of this directory: /tmp is TMP, the directory's 8-byte name upper-cased.
    here_ = "C:\\TMP\\" + fs::path(directory_).filename().string();
    for (char& c : here_) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  }
  std::string dos(std::string_view path) { return dos_form_of_host_path(drive_, real_, path); }

  HostDrive drive_{real_};
  std::string here_;
};

TEST_F(HostPathsTest, EachExistingComponentBecomesItsDosNameAndThePathKeepsItsShape) {
  const std::string dir = fs::path(directory_).filename().string();
  struct Case {
    std::string given;
    std::string dos;
  };
  const std::vector<Case> cases = {
      {"calls.log", "CALLS.LOG"},
      {"january-1991-calls.log", "JANUAR~1.LOG"},
      {"Phone Bills/march calls.log", "PHONEB~1\\MARCHC~1.LOG"},
      {"Phone Bills/2027/", "PHONEB~1\\2027\\"},
      {"Phone Bills//2027", "PHONEB~1\\2027"},
      {"./calls.log", ".\\CALLS.LOG"},
      {"caf\xC3\xA9.log", "CAF\x82.LOG"},
      {directory_ + "/Phone Bills/march calls.log", here_ + "\\PHONEB~1\\MARCHC~1.LOG"},
      {"../" + dir + "/calls.log", "..\\" + here_.substr(7) + "\\CALLS.LOG"},
      {"Phone Bills/../calls.log", "PHONEB~1\\..\\CALLS.LOG"},
      // Through a symbolic link down, and up from where the link leads, as the host goes.
      {"link/y.log", "LINK\\Y.LOG"},
      {"link/../x.log", here_ + "\\REAL\\X.LOG"},
      {"/", "C:\\"},
      {"/../tmp", "C:\\TMP"},
      // DOS names are taken as they are.
      {"C:\\TMP\\calls.log", "C:\\TMP\\calls.log"},
      {"LPT1:", "LPT1:"},
      {"a\\b-long-name", "a\\b-long-name"},
      // A component on the way that names no entry, or a hidden one, stays as given.
      {"no such/calls.log", "no such\\calls.log"},
      {".hidden", ".hidden"},
      // A new last component: an 8.3 name as given, another by the alias kept for it, which
      // no entry of the directory has.
      {"report.txt", "report.txt"},
      {"Phone Bills/Report.txt", "PHONEB~1\\Report.txt"},
      {"bill-january.txt", "BILL-J~2.TXT"},
  };
  for (const Case& c : cases) EXPECT_EQ(dos(c.given), c.dos) << c.given;
}

TEST_F(HostPathsTest, TheDosFormOpensTheEntryTheHostPathNames) {
  // A case variant that sorts before the entry takes the plain name; the entry named keeps
  // its own.
  write_file("CALLS.LOG", "upper");
  write_file("calls.log", "lower");
  const std::string shown = dos("calls.log");
  EXPECT_EQ(shown, "CALLS~1.LOG");
  const ResolvedName r = drive_.resolve(drive_.full_name(shown), HostOperation::kOpenInput);
  EXPECT_TRUE(r.exists);
  EXPECT_EQ(r.host_path, "./calls.log");
}

TEST_F(HostPathsTest, AReservedAliasIsNoFileForInputAndCreatesTheHostNameForOutput) {
  const std::string shown = dos("Phone Bills/bill-january.txt");
  EXPECT_EQ(shown, "PHONEB~1\\BILL-J~1.TXT");
  EXPECT_EQ(dos("Phone Bills/bill-january.txt"), shown) << "the same alias when given again";
  const FullName full = drive_.full_name(shown);
  const ResolvedName for_input = drive_.resolve(full, HostOperation::kOpenInput);
  EXPECT_FALSE(for_input.exists);
  EXPECT_FALSE(fs::exists(path("Phone Bills/bill-january.txt"))) << "nothing made by the name";
  // Not listed while it is no entry.
  std::vector<DosEntry> entries;
  ASSERT_EQ(drive_.entries(for_input.host_directory, &entries), 0);
  for (const DosEntry& e : entries) EXPECT_NE(e.dos_name, "BILL-J~1.TXT");

  // Opened for output through the table it is created under its host name, and listed then.
  FileTable& files = table();
  const std::string given = files.given_name("Phone Bills/bill-january.txt");
  EXPECT_EQ(given, shown);
  files.open_for_output(Text(given), 1);
  files.output_channel(1).write_bytes("bill");
  files.close_all();
  EXPECT_EQ(read_file("Phone Bills/bill-january.txt"), "bill");
}

TEST_F(HostPathsTest, InAFolderThatCannotBeListedEachNameIsLookedUp) {
  // Entered but not listed (mode 711): the entries named are found by their host names and
  // keep the names they get.
  faulty_.fail(FaultyCall::kList, EACCES);
  HostDrive drive(faulty_);
  EXPECT_EQ(dos_form_of_host_path(drive, faulty_, "calls.log"), "CALLS.LOG");
  const std::string shown = dos_form_of_host_path(drive, faulty_, "january-1991-calls.log");
  EXPECT_EQ(shown, "JANUAR~1.LOG");
  const ResolvedName r = drive.resolve(drive.full_name(shown), HostOperation::kOpenInput);
  EXPECT_TRUE(r.exists);
  EXPECT_EQ(r.host_path, "./january-1991-calls.log");
  EXPECT_EQ(dos_form_of_host_path(drive, faulty_, "Phone Bills/march calls.log"),
            "PHONEB~1\\MARCHC~1.LOG");
  EXPECT_EQ(dos_form_of_host_path(drive, faulty_, "bill-january.txt"), "BILL-J~1.TXT");
}

}  // namespace
}  // namespace vx
