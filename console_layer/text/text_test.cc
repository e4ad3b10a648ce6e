#include "console_layer/text/text.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <new>
#include <numeric>
#include <string>
#include <vector>

#include "testing/test_util.h"

// Allocation failures on demand: while `fail_allocations` is set, every allocation of this
// thread through the global operator new or new[] fails. Both are replaced, as a sanitizer
// runtime may supply new[] on its own rather than through new.
namespace {
thread_local bool fail_allocations = false;

struct AllocationsFail {
  AllocationsFail() { fail_allocations = true; }
  ~AllocationsFail() { fail_allocations = false; }
};
}  // namespace

// The replaced operators pair malloc with free, which g++ takes for a mismatch where it
// inlines both into one caller.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif
void* operator new(std::size_t size) {
  if (fail_allocations) throw std::bad_alloc();
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}
void* operator new[](std::size_t size) { return ::operator new(size); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }

namespace vx {
namespace {

const Text kAbc("abc");

TEST(TextOperations, CutsAtTheEdges) {
  struct Case {
    Text result;
    const char* expected;
  };
  const Case cases[] = {
      {left_text(kAbc, 0), ""},         {left_text(kAbc, 2), "ab"},    {left_text(kAbc, 5), "abc"},
      {left_text(Text(), 3), ""},       {right_text(kAbc, 0), ""},     {right_text(kAbc, 2), "bc"},
      {right_text(kAbc, 5), "abc"},     {mid_text(kAbc, 3), "c"},      {mid_text(kAbc, 4), ""},
      {mid_text(Text(), 1), ""},        {mid_text(kAbc, 2, 0), ""},    {mid_text(kAbc, 2, 1), "b"},
      {mid_text(kAbc, 2, 32767), "bc"}, {mid_text(kAbc, 1, 3), "abc"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.result.view(), c.expected);
}

TEST(TextOperations, NegativeCountsAndStartsBelowOneFail) {
  EXPECT_FAILURE(left_text(kAbc, -1), failure::kIllegalFunctionCall);
  EXPECT_FAILURE(right_text(kAbc, -1), failure::kIllegalFunctionCall);
  EXPECT_FAILURE(mid_text(kAbc, 0), failure::kIllegalFunctionCall);
  EXPECT_FAILURE(mid_text(kAbc, -5), failure::kIllegalFunctionCall);
  EXPECT_FAILURE(mid_text(kAbc, 2, -1), failure::kIllegalFunctionCall);
  EXPECT_FAILURE(mid_text(Text(), 0), failure::kIllegalFunctionCall);
}

// The in-place forms give what the returning forms give, also into the text they cut from
// (whose bytes then overlap the result), for an inline and a heap text; a failure leaves the
// target as it was.
// A target whose storage is too small for the cut grows to take it, with the same bytes.
TEST(TextOperations, InPlaceFormsGrowASmallTarget) {
  const Text long_text(std::string(300, 'q') + "xyz");
  for (const int n : {2, 40, 150, 303}) {
    Text left = "x";
    left_text_into(left, long_text, n);
    EXPECT_EQ(left, left_text(long_text, n));
    Text right = "x";
    right_text_into(right, long_text, n);
    EXPECT_EQ(right, right_text(long_text, n));
    Text mid = "x";
    mid_text_into(mid, long_text, 2, n);
    EXPECT_EQ(mid, mid_text(long_text, 2, n));
  }
}

TEST(TextOperations, InPlaceFormsMatchTheReturningForms) {
  std::string long_bytes;
  for (int i = 0; i < 300; ++i) long_bytes.push_back(static_cast<char>('a' + i % 26));
  const Text sources[] = {kAbc, Text(), Text(long_bytes)};
  for (const Text& t : sources) {
    for (const int n : {0, 1, 2, 5, 150, 32767}) {
      Text to = "old";
      left_text_into(to, t, n);
      EXPECT_EQ(to, left_text(t, n));
      to = t;
      left_text_into(to, to, n);
      EXPECT_EQ(to, left_text(t, n));
      right_text_into(to, t, n);
      EXPECT_EQ(to, right_text(t, n));
      to = t;
      right_text_into(to, to, n);
      EXPECT_EQ(to, right_text(t, n));
      for (const int s : {1, 2, 3, 4, 120, 301}) {
        mid_text_into(to, t, s, n);
        EXPECT_EQ(to, mid_text(t, s, n));
        to = t;
        mid_text_into(to, to, s, n);
        EXPECT_EQ(to, mid_text(t, s, n));
        to = t;
        mid_text_into(to, to, s);
        EXPECT_EQ(to, mid_text(t, s));
      }
    }
  }
  Text to = "kept";
  EXPECT_FAILURE(left_text_into(to, kAbc, -1), failure::kIllegalFunctionCall);
  EXPECT_FAILURE(right_text_into(to, kAbc, -1), failure::kIllegalFunctionCall);
  EXPECT_FAILURE(mid_text_into(to, kAbc, 0), failure::kIllegalFunctionCall);
  EXPECT_FAILURE(mid_text_into(to, kAbc, 2, -1), failure::kIllegalFunctionCall);
  EXPECT_EQ(to.view(), "kept");
}

// A failure of the in-place forms carries the line of the statement that called them, as the
// failure report shows it.
TEST(TextOperations, InPlaceFailuresCarryTheCallersLine) {
  Text to;
  const auto line_of = [](auto cut) -> unsigned {
    try {
      cut();
    } catch (const Failure& f) {
      return f.call_line();
    }
    return 0;
  };
  const unsigned line = __LINE__ + 1;
  EXPECT_EQ(line_of([&] { left_text_into(to, kAbc, -1); }), line);
  EXPECT_EQ(line_of([&] { right_text_into(to, kAbc, -2); }), line + 1);
  EXPECT_EQ(line_of([&] { mid_text_into(to, kAbc, 0); }), line + 2);
  EXPECT_EQ(line_of([&] { mid_text_into(to, kAbc, 1, -1); }), line + 3);
  EXPECT_EQ(line_of([&] { left_text(kAbc, -1); }), line + 4);
  EXPECT_EQ(line_of([&] { mid_text(kAbc, 1, -1); }), line + 5);
}

// Texts made of one byte repeated, short enough to stay in the text and longer, up to the
// longest: every byte is the one asked for, also in a copy.
TEST(TextOperations, FilledTextsOfEveryLength) {
  for (const int count : {0, 1, 15, 16, 17, 79, 255, Text::kMaxLength}) {
    const Text t = Text::filled(count, '\xC4');
    EXPECT_EQ(t.view(), std::string(static_cast<std::size_t>(count), '\xC4')) << count;
    const Text copy = t;
    EXPECT_EQ(copy, t) << count;
  }
}

TEST(TextOperations, FindText) {
  struct Case {
    const char* text;
    const char* pattern;
    int expected;
  };
  const Case cases[] = {
      {"abc", "", 1},        {"", "", 0},           {"", "a", 0},    {"abcbc", "bc", 2},
      {"abc", "abcd", 0},    {"Phone", "phone", 0}, {"abc", "c", 3}, {"aab", "ab", 2},
      {"x\xB3y", "\xB3", 2}, {"abc", "abc", 1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(find_text(Text(c.text), Text(c.pattern)), c.expected) << c.text << "/" << c.pattern;
  }
  // Bytes after a zero byte are still part of the text.
  EXPECT_EQ(find_text(Text(std::string_view("a\0b", 3)), Text("b")), 3);
  // A search text written in the call gives what the same text as a Text gives.
  EXPECT_EQ(find_text(Text(""), "a"), 0);
  EXPECT_EQ(find_text(Text(""), ""), 0);
  EXPECT_EQ(find_text(Text("abc"), ""), 1);
  EXPECT_EQ(find_text(Text("abcbc"), "bc"), 2);
  EXPECT_EQ(find_text(Text("abc"), "abcd"), 0);
}

// find_bytes gives the first start that std::string's search gives, for patterns of one to
// seventeen bytes written over look-alike bytes at every start of texts of every length to past
// three blocks of sixteen: at the first and last start, on either side of a block's edge, cut
// short by the end, overlapping themselves, with their first and last bytes but not the inner
// ones, more than once, and in texts too short to search by blocks.
TEST(TextOperations, FindBytesGivesTheFirstStart) {
  const std::string patterns[] = {"ne ", "DT", "aba", "Connected", "ab\xB3", "abcdefghijklmnopq",
                                  "x"};
  const std::string look_alikes = "anbe DTaCxd\xB3q";
  // Texts past three blocks, and long ones, whose storage the address sanitizer guards.
  std::vector<std::size_t> lengths(53);
  std::iota(lengths.begin(), lengths.end(), 0);
  lengths.insert(lengths.end(), {127, 128, 129, 200});
  for (const std::string& pattern : patterns) {
    for (const std::size_t length : lengths) {
      for (std::size_t shift = 0; shift < 4; ++shift) {
        std::string filler;
        for (std::size_t i = 0; i < length; ++i) {
          filler.push_back(look_alikes[(i * (shift + 1) + shift) % look_alikes.size()]);
        }
        for (std::size_t at = 0; at <= length; ++at) {
          std::string text = filler;
          text.replace(at, std::min(pattern.size(), length - at), pattern.substr(0, length - at));
          ASSERT_EQ(find_bytes(text, pattern), text.find(pattern))
              << '"' << text << "\" in \"" << pattern << '"';
        }
      }
    }
  }
}

TEST(TextOperations, ComparisonIsByUnsignedBytesThenLength) {
  EXPECT_EQ(Text("1"), Text("1"));
  EXPECT_NE(Text("1"), Text("1 "));
  EXPECT_NE(Text("1"), Text());
  EXPECT_EQ(Text(), Text(""));
  EXPECT_LT(Text("ab"), Text("abc"));
  EXPECT_LT(Text("a"), Text("\x80"));  // 0x80 sorts above the ASCII bytes
  EXPECT_GT(Text("b"), Text("abc"));
}

TEST(TextOperations, ConcatenationUpToTheLimit) {
  const Text half(std::string(16384, 'x'));
  const Text rest(std::string(16383, 'y'));
  EXPECT_EQ((half + rest).length(), Text::kMaxLength);
  EXPECT_FAILURE(half + rest + Text("z"), failure::kIllegalFunctionCall);
  EXPECT_FAILURE(half + half, failure::kIllegalFunctionCall);
  EXPECT_FAILURE(Text(std::string(32768, 'x')), failure::kIllegalFunctionCall);
  EXPECT_EQ((Text("ab") + Text() + Text("c")).view(), "abc");

  // A literal before a temporary, built in the temporary's storage, gives what the plain
  // concatenation gives, at the inline storage's end and past it.
  for (const int length : {0, 3, Text::kInline - 2, Text::kInline - 1, Text::kInline, 300}) {
    const Text b(std::string(static_cast<std::size_t>(length), 'b'));
    EXPECT_EQ(" a" + Text(b), Text(" a") + b) << length;
  }
  EXPECT_EQ(("x" + Text(rest.view().substr(1)) + half).length(), Text::kMaxLength);
  EXPECT_FAILURE("x" + Text(rest) + half, failure::kIllegalFunctionCall);
  EXPECT_FAILURE("xy" + (Text(rest) + half), failure::kIllegalFunctionCall);
}

TEST(TextOperations, ValueSemantics) {
  // Texts held inline and texts on the heap, on both sides of the boundary.
  for (const int length : {2, Text::kInline - 1, Text::kInline, Text::kInline + 1, 300}) {
    SCOPED_TRACE(length);
    const std::string bytes(static_cast<std::size_t>(length), 'a');
    Text a(bytes);
    Text b = a;
    b = b + Text("!");
    EXPECT_EQ(a.view(), bytes);
    EXPECT_EQ(b.view(), bytes + "!");
    const Text left = left_text(a, 99999 % Text::kMaxLength);
    a = Text("x");
    EXPECT_EQ(left.view(), bytes);
    Text moved = std::move(b);
    EXPECT_EQ(moved.view(), bytes + "!");
    EXPECT_TRUE(b.empty());  // NOLINT: a moved-from text is empty
    b = std::move(moved);
    EXPECT_EQ(b.view(), bytes + "!");
    Text self(bytes);
    self = std::move(self) + self;
    EXPECT_EQ(self.view(), bytes + bytes);
    Text grown("ab");
    grown.append(bytes).append(grown.view());
    EXPECT_EQ(grown.view(), "ab" + bytes + "ab" + bytes);
    Text shrunk(std::string(400, 'z'));
    shrunk = Text(bytes);
    EXPECT_EQ(shrunk.view(), bytes);
  }
}

TEST(TextOperations, NoMemoryIsFailure14) {
  const Text long_text(std::string(Text::kInline * 3, 'x'));
  std::vector<int> numbers;
  numbers.reserve(3);  // no allocation inside the failing stretch
  {
    const AllocationsFail fail;
    try {
      const Text copy = long_text;
      ADD_FAILURE() << "no failure from the copy";
    } catch (const Failure& f) {
      numbers.push_back(f.number());
    }
    try {
      const Text joined = long_text + long_text;
      ADD_FAILURE() << "no failure from the concatenation";
    } catch (const Failure& f) {
      numbers.push_back(f.number());
    }
    try {
      const Text part = mid_text(long_text, 2, Text::kInline + 1);
      ADD_FAILURE() << "no failure from mid_text";
    } catch (const Failure& f) {
      numbers.push_back(f.number());
    }
    // Short texts are held inline and need no memory.
    EXPECT_EQ(left_text(long_text, Text::kInline).length(), Text::kInline);
  }
  EXPECT_EQ(numbers, (std::vector<int>{14, 14, 14}));
}

}  // namespace
}  // namespace vx
