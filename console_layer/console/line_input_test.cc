#include "console_layer/console/line_input.h"

#include <gtest/gtest.h>

#include <deque>
#include <stdexcept>
#include <string>
#include <vector>

#include "console_layer/console/key_decoder.h"

namespace vx {
namespace {

constexpr int k(Key key) { return key_value(key); }

// Keys handed out in order. Typed keys are waiting while any are left, as when they come in
// faster than they are read (a paste); `one_by_one` makes each key arrive alone.
class FakeKeys : public KeySource {
 public:
  explicit FakeKeys(std::vector<int> keys, bool one_by_one = false)
      : keys_(keys.begin(), keys.end()), one_by_one_(one_by_one) {}
  // Keys given as the bytes of a text.
  static std::vector<int> typed(std::string_view bytes) {
    std::vector<int> keys;
    for (const char c : bytes) keys.push_back(static_cast<unsigned char>(c));
    return keys;
  }

  int next_key() override {
    if (keys_.empty()) throw std::logic_error("the line editor asked for more keys");
    const int key = keys_.front();
    keys_.pop_front();
    return key;
  }
  bool key_waiting() override { return !one_by_one_ && !keys_.empty(); }
  void discard_waiting() override {
    discarded_ += static_cast<int>(keys_.size());
    keys_.clear();
  }
  int discarded() const { return discarded_; }

 private:
  std::deque<int> keys_;
  bool one_by_one_;
  int discarded_ = 0;
};

std::vector<int> operator+(std::vector<int> a, const std::vector<int>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

std::string text_at(const Screen& screen, int row, int first = 1, int last = Screen::kColumns) {
  std::string s;
  for (int column = first; column <= last; ++column) {
    s.push_back(static_cast<char>(screen.cell(row, column).byte));
  }
  return s;
}

// The screen with its standard output going into the grid, as on a terminal.
struct Console {
  Screen screen;
  StandardOutputWriter writer = [this](std::string_view bytes) {
    for (const char c : bytes) screen.write_terminal_byte(static_cast<unsigned char>(c));
  };

  std::string read(const Text& prompt, std::vector<int> keys, bool one_by_one = false) {
    FakeKeys source(std::move(keys), one_by_one);
    return std::string(read_line_on_screen(screen, source, prompt, writer).view());
  }
};

const int kEnter = 0x0D;

TEST(LineInput, ShowsThePromptAndTheLine) {
  Console console;
  EXPECT_EQ(console.read("Name: ", FakeKeys::typed("abc") + std::vector<int>{kEnter}), "abc");
  EXPECT_EQ(text_at(console.screen, 1, 1, 10), "Name: abc ");
  EXPECT_EQ(console.screen.row(), 2);
  EXPECT_EQ(console.screen.column(), 1);

  // Only Enter: the empty text, the cursor on column 1 of the line below the prompt.
  EXPECT_EQ(console.read("Again: ", {kEnter}), "");
  EXPECT_EQ(text_at(console.screen, 2, 1, 8), "Again:  ");
  EXPECT_EQ(console.screen.row(), 3);
  EXPECT_EQ(console.screen.column(), 1);
}

// A given answer leaves the screen and the cursor as the same bytes typed and Enter do: the
// bytes that are editing keys when typed alone (0x7F is Backspace on a terminal) among them,
// a full line of 255 bytes that wraps twice, and the empty answer.
TEST(LineInput, AGivenAnswerShowsAsTheSameBytesTyped) {
  const std::string full(255, 'f');
  for (const std::string& answer :
       {std::string("CALLS.LOG"), std::string("a\x7F~ \xC4\xFF"), full, std::string()}) {
    Console typed, given;
    typed.screen.write_byte('>');
    given.screen.write_byte('>');
    EXPECT_EQ(typed.read("Name: ", FakeKeys::typed(answer) + std::vector<int>{kEnter}), answer);
    GivenAnswer keys(answer);
    EXPECT_EQ(read_line_on_screen(given.screen, keys, Text("Name: "), given.writer), Text(answer));
    for (int row = 1; row <= Screen::kRows; ++row) {
      EXPECT_EQ(text_at(given.screen, row), text_at(typed.screen, row)) << row;
    }
    EXPECT_EQ(given.screen.row(), typed.screen.row());
    EXPECT_EQ(given.screen.column(), 1);
    EXPECT_EQ(given.screen.take_beeps(), 0) << "a given answer is never refused";
  }
}

TEST(LineInput, ThePromptFollowsTheScreenRules) {
  Console console;
  console.read("a\tb\rc", {kEnter});
  EXPECT_EQ(text_at(console.screen, 1, 1, 10), "a       b ");
  EXPECT_EQ(text_at(console.screen, 2, 1, 2), "c ");
  EXPECT_EQ(console.screen.row(), 3);
}

TEST(LineInput, LinesOf80And81Bytes) {
  Console console;
  const std::string line80(80, 'x');
  EXPECT_EQ(console.read("", FakeKeys::typed(line80) + std::vector<int>{kEnter}), line80);
  EXPECT_EQ(text_at(console.screen, 1), line80);
  // The cursor waited at the pending wrap, so Enter leaves no empty line.
  EXPECT_EQ(console.screen.row(), 2);
  EXPECT_EQ(console.screen.column(), 1);

  const std::string line81(81, 'y');
  EXPECT_EQ(console.read("", FakeKeys::typed(line81) + std::vector<int>{kEnter}), line81);
  EXPECT_EQ(text_at(console.screen, 2), std::string(80, 'y'));
  EXPECT_EQ(text_at(console.screen, 3, 1, 2), "y ");
  EXPECT_EQ(console.screen.row(), 4);
  EXPECT_EQ(console.screen.column(), 1);
}

TEST(LineInput, APromptEndingInColumn80StartsTheLineBelow) {
  Console console;
  const std::string prompt(80, 'p');
  EXPECT_EQ(console.read(Text(prompt), {'z', kEnter}), "z");
  EXPECT_EQ(text_at(console.screen, 1), prompt);
  EXPECT_EQ(text_at(console.screen, 2, 1, 2), "z ");
  EXPECT_EQ(console.screen.row(), 3);

  // An empty answer after such a prompt: the editing line stays empty below it.
  EXPECT_EQ(console.read(Text(prompt), {kEnter}), "");
  EXPECT_EQ(text_at(console.screen, 4, 1, 1), " ");
  EXPECT_EQ(console.screen.row(), 5);
}

TEST(LineInput, TabCountsFromTheStartOfTheLine) {
  Console console;
  // The prompt ends in column 3: the first Tab gives 8 blanks (to column 11), not 6.
  EXPECT_EQ(console.read("ab", {0x09, 'x', 0x09, 'y', kEnter}, true), "        x       y");
  EXPECT_EQ(text_at(console.screen, 1, 1, 20), "ab        x       y ");
}

TEST(LineInput, ScrollsOnLine24AndKeepsLine25) {
  Console console;
  console.screen.set_cursor(1, 1);
  console.screen.write_byte('T');
  console.screen.set_key_labels(true);
  const std::string labels = text_at(console.screen, 25);
  console.screen.set_cursor(24, 1);
  const std::string line(100, 'q');
  EXPECT_EQ(
      console.read("P:", FakeKeys::typed(line) + std::vector<int>{k(Key::kHome), 'X', kEnter}),
      "X" + std::string(99, 'q'));
  EXPECT_EQ(text_at(console.screen, 1, 1, 1), " ");  // the T scrolled off
  EXPECT_EQ(text_at(console.screen, 23), "P:X" + std::string(77, 'q'));
  EXPECT_EQ(text_at(console.screen, 24, 1, 23), std::string(22, 'q') + " ");
  EXPECT_EQ(text_at(console.screen, 25), labels);
  // Enter was pressed with the cursor on line 23.
  EXPECT_EQ(console.screen.row(), 24);
  EXPECT_EQ(console.screen.column(), 1);
}

struct GridCase {
  const char* name;
  std::vector<int> keys;  // before Enter
  std::string result;
  std::string shown;  // columns 1 to 12 of line 1, after the prompt "> "
  int cursor_column;  // just before Enter
};

TEST(LineInput, EditingKeysOnTheGrid) {
  const int left = k(Key::kLeft);
  const GridCase cases[] = {
      {"overwrite", {'a', 'b', left, left, 'X'}, "Xb", "> Xb        ", 4},
      {"Ins", {'a', 'b', left, left, k(Key::kInsert), 'X'}, "Xab", "> Xab       ", 4},
      {"Home", {'a', 'b', 'c', k(Key::kHome)}, "abc", "> abc       ", 3},
      {"End", {'a', 'b', 'c', k(Key::kHome), k(Key::kEnd)}, "abc", "> abc       ", 6},
      {"Home, Backspace", {'a', 'b', k(Key::kHome), 0x08}, "b", "> b         ", 3},
      {"Backspace", {'a', 'b', 'c', 0x08}, "ab", "> ab        ", 5},
      {"Del", {'a', 'b', 'c', 'd', k(Key::kHome), k(Key::kDelete)}, "bcd", "> bcd       ", 3},
      {"Esc", {'a', 'b', 'c', left, 0x1B}, "", ">           ", 3},
      {"Esc, then more", {'a', 'b', 'c', 0x1B, 'z'}, "z", "> z         ", 4},
      {"Right", {'a', 'b', k(Key::kRight), 'c'}, "ab c", "> ab c      ", 7},
      {"Ctrl-End", {'a', 'b', 'c', 'd', left, left, k(Key::kCtrlEnd)}, "ab", "> ab        ", 5},
      {"Ctrl-Left over words",
       FakeKeys::typed("ab cd.ef") + std::vector<int>{k(Key::kCtrlLeft), k(Key::kCtrlLeft), 'X'},
       "ab Xd.ef", "> ab Xd.ef  ", 7},
      {"Ctrl-Right", FakeKeys::typed("ab cd") + std::vector<int>{k(Key::kHome), k(Key::kCtrlRight)},
       "ab cd", "> ab cd     ", 6},
      {"Tab then Backspace", {'a', 0x09, 0x08, 0x08}, "a" + std::string(5, ' '), "> a         ", 9},
      {"keys without a role",
       {'a', k(Key::kUp), k(Key::kF1), k(Key::kPageDown)},
       "a",
       "> a         ",
       4},
  };
  for (const GridCase& c : cases) {
    Console console;
    // Keys one by one so that each is shown before the next.
    FakeKeys keys(c.keys, true);
    const Text prompt("> ");
    // Stop before Enter to see the cursor, then finish the line.
    FakeKeys enter({kEnter});
    struct Both : KeySource {
      FakeKeys& first;
      FakeKeys& second;
      Screen& screen;
      int cursor_column = 0;
      Both(FakeKeys& a, FakeKeys& b, Screen& s) : first(a), second(b), screen(s) {}
      int next_key() override {
        try {
          return first.next_key();
        } catch (const std::logic_error&) {
          cursor_column = screen.column();
          return second.next_key();
        }
      }
      bool key_waiting() override { return false; }
      void discard_waiting() override {}
    } both(keys, enter, console.screen);
    const Text result = read_line_on_screen(console.screen, both, prompt, console.writer);
    EXPECT_EQ(std::string(result.view()), c.result) << c.name;
    EXPECT_EQ(text_at(console.screen, 1, 1, 12), c.shown) << c.name;
    EXPECT_EQ(both.cursor_column, c.cursor_column) << c.name;
  }
}

TEST(LineInput, The256thByteIsRefusedWithABeep) {
  Console console;
  const std::string typed(256, 'm');
  EXPECT_EQ(console.read("", FakeKeys::typed(typed) + std::vector<int>{kEnter}, true),
            std::string(255, 'm'));
  EXPECT_EQ(console.screen.take_beeps(), 1);
  EXPECT_EQ(text_at(console.screen, 4, 1, 16), std::string(15, 'm') + " ");
}

TEST(LineInput, WaitingBytesArePlacedInGroupsOf16) {
  Console console;
  // 250 bytes typed one by one, then 20 arriving together: the first 16 would pass 255 and are
  // refused as one group with one beep; the last 4 fit.
  std::vector<int> keys = FakeKeys::typed(std::string(250, 'a')) + std::vector<int>{k(Key::kEnd)};
  class Burst : public KeySource {
   public:
    explicit Burst(std::vector<int> slow) : slow_(std::move(slow)) {}
    int next_key() override {
      if (!slow_.empty()) {
        const int key = slow_.front();
        slow_.erase(slow_.begin());
        return key;
      }
      if (burst_ > 0) {
        --burst_;
        return 'b';
      }
      return kEnter;
    }
    bool key_waiting() override { return slow_.empty() && burst_ > 0; }
    void discard_waiting() override {}

   private:
    std::vector<int> slow_;
    int burst_ = 20;
  } source(keys);
  const Text result = read_line_on_screen(console.screen, source, "", console.writer);
  EXPECT_EQ(std::string(result.view()), std::string(250, 'a') + "bbbb");
  EXPECT_EQ(console.screen.take_beeps(), 1);
}

TEST(LineInput, TypedGlyphsArePlacedNotActedOn) {
  Console console;
  EXPECT_EQ(console.read("", {'a', kTypedGlyph + 0x1B, kTypedGlyph + 0x03, kEnter}), "a\x1B\x03");
  EXPECT_EQ(text_at(console.screen, 1, 1, 4), "a\x1B\x03 ");
}

TEST(LineInput, RefusedCharactersBeep) {
  Console console;
  EXPECT_EQ(console.read("", {'a', k(Key::kRefused), 'b', kEnter}), "ab");
  EXPECT_EQ(console.screen.take_beeps(), 1);
}

TEST(LineInput, CtrlTShowsAndHidesTheLabels) {
  Console console;
  console.read("", {0x14, 'a', kEnter});
  EXPECT_TRUE(console.screen.key_labels_shown());
  EXPECT_EQ(text_at(console.screen, 25, 1, 10), "1       2 ");
  console.read("", {0x14, kEnter});
  EXPECT_FALSE(console.screen.key_labels_shown());
  EXPECT_EQ(text_at(console.screen, 25), std::string(80, ' '));
}

TEST(LineInput, BreakWritesBreakAtTheEndOfTheLine) {
  Console console;
  FakeKeys keys({'a', 'b', k(Key::kLeft), k(Key::kLeft), 0x03, 'z', kEnter});
  EXPECT_THROW(read_line_on_screen(console.screen, keys, "? ", console.writer), Break);
  EXPECT_EQ(text_at(console.screen, 1, 1, 12), "? ab*Break* ");
  EXPECT_EQ(console.screen.row(), 1);
  EXPECT_EQ(console.screen.column(), 12);
  EXPECT_EQ(keys.discarded(), 2);
}

TEST(LineInput, BreakAtThePendingWrapGoesOnTheNextLine) {
  Console console;
  FakeKeys keys(FakeKeys::typed(std::string(78, 'w')) + std::vector<int>{k(Key::kHome), 0x03});
  EXPECT_THROW(read_line_on_screen(console.screen, keys, "> ", console.writer), Break);
  EXPECT_EQ(text_at(console.screen, 2, 1, 8), "*Break* ");
}

}  // namespace
}  // namespace vx
