/*
 * Checks form_full_name against a fixed current directory, so that expected texts, refusals and
 * the length limit depend on the name alone.
 */
#include "console_layer/files/full_name.h"

#include <gtest/gtest.h>

#include "console_layer/failure/failure.h"
#include "testing/test_util.h"

namespace vx {
namespace {

FullName formed(std::string_view name) {
  return form_full_name(name, [](char drive) -> std::string {
    // Reached only for names that do not start at the root: "D:\x" forms without asking for a
    // directory, while "d:x" fails here.
    if (drive != 'C') raise_failure(failure::kDeviceUnavailable);
    return "\\HOME\\USER";
  });
}

TEST(FullNameTest, FormsFullNames) {
  struct Case {
    const char* name;
    const char* full;
  };
  // In "..\..", the two steps remove USER and HOME, and the last one leaves an empty component,
  // which gives "C:\". Upper-casing changes only the bytes a to z, so the two bytes after "caf"
  // stay.
  const Case cases[] = {
      {"calls.log", "C:\\HOME\\USER\\CALLS.LOG"},
      {"c:calls.log", "C:\\HOME\\USER\\CALLS.LOG"},
      {"\\tmp\\x", "C:\\TMP\\X"},
      {"/tmp/x", "C:\\TMP\\X"},
      {"c:/tmp\\x", "C:\\TMP\\X"},
      {"..\\x", "C:\\HOME\\X"},
      {".\\a\\.\\b", "C:\\HOME\\USER\\A\\B"},
      {"a\\\\b", "C:\\HOME\\USER\\A\\B"},
      {"verylongname", "C:\\HOME\\USER\\VERYLONG.NAME"},
      {"verylongnamestoo", "C:\\HOME\\USER\\VERYLONG.NAME"},
      {"a.text", "C:\\HOME\\USER\\A.TEX"},
      {"\\", "C:\\"},
      {"..\\..", "C:\\"},
      {"", "C:\\HOME\\USER\\"},
      {"sub\\", "C:\\HOME\\USER\\SUB\\"},
      {"LPT1", "C:\\HOME\\USER\\LPT1"},
      {"D:\\x", "D:\\X"},
      {"caf\xc3\xa9", "C:\\HOME\\USER\\CAF\xc3\xa9"},
  };
  for (const Case& c : cases) EXPECT_EQ(formed(c.name).text, c.full) << c.name;
}

TEST(FullNameTest, RefusesBadNames) {
  // The first name fails at its third "..", when no component is left to remove.
  const char* const bad[] = {"..\\..\\..\\x", "\\..", "a.b.c", "a+b", "a\"b", "a\x01",
                             "LPT4:",         ".x",   "...",   "..x", "a;b",  "[a]",
                             "a|b",           "a<b",  "a=b",   "a,b"};
  for (const char* name : bad) EXPECT_FAILURE(formed(name), failure::kBadFileName);
  EXPECT_FAILURE(formed("d:x"), failure::kDeviceUnavailable);
}

TEST(FullNameTest, LengthLimitAndDetails) {
  std::string base = "\\";
  // The root takes 3 characters and the 13 components with their separators 117, so a last
  // component of 9 reaches 129 exactly and one of 10 exceeds it.
  for (int i = 0; i < 13; ++i) base.append("ABCDEFGH\\");
  EXPECT_EQ(formed(base + "ABCDEF.XY").text.size(), FullName::kMaxLength);
  EXPECT_FAILURE(formed(base + "ABCDEFG.XY"), failure::kBadFileName);

  const FullName wild = formed("*.txt");
  EXPECT_TRUE(wild.has_wildcard);
  EXPECT_EQ(formed("Sub\\Report.Txt").typed_last, "Report.Txt");
  EXPECT_EQ(formed("Sub\\Report.Txt").components,
            (std::vector<std::string>{"HOME", "USER", "SUB", "REPORT.TXT"}));
}

}  // namespace
}  // namespace vx
