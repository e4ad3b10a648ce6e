/*
 * Drives a LineEditor with key values, without a screen or a terminal, and checks the line,
 * cursor, insert mode and reported Change that result. Keys reach the editor either through feed,
 * which sorts them into place and press as the input loop does, or by direct calls where a test
 * needs a whole group or the Change of one key. Most tests are tables whose rows each start from a
 * new editor, so no text or mode carries over; the others run one editor through an ordered script
 * in which each step relies on the state left by the one before.
 */
#include "console_layer/console/line_editor.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "console_layer/console/key_decoder.h"

namespace vx {
namespace {

constexpr int k(Key key) { return key_value(key); }

// Feeds keys one by one: placed bytes as groups of one, the rest as presses.
LineEditor::Change feed(LineEditor& editor, const std::vector<int>& keys) {
  // Only the Change of the last key survives, so a beep or a changed position reported by an
  // earlier key is lost; an empty key list gives a default Change.
  LineEditor::Change last;
  for (const int key : keys) {
    // The same code can go either way: 0x1B is the Esc key and goes to press, while the typed
    // glyph 0x101B is placed as the byte 0x1B.
    if (LineEditor::is_placed_byte(key)) {
      last = editor.place(std::string(1, static_cast<char>(key_byte(key))));
    } else {
      last = editor.press(key);
    }
  }
  return last;
}

struct Case {
  const char* name;
  std::vector<int> keys;
  std::string line;
  int position;
  // Rows that end in overwrite mode, the editor's starting mode, leave this out.
  bool insert_mode = false;
};

TEST(LineEditor, EditingKeys) {
  const int left = k(Key::kLeft);
  const int ins = k(Key::kInsert);
  // Ins comes after the cursor moves in these rows because a move switches insert mode off again.
  // Tab places blanks up to the next multiple of 8: from 3 it places five, so the x after it lands
  // at 8 and the cursor ends at 9.
  const Case cases[] = {
      {"overwrite", {'a', 'b', left, left, 'X'}, "Xb", 1},
      {"insert", {'a', 'b', left, left, ins, 'X'}, "Xab", 1, true},
      {"overwrite at the end extends", {'a', left, 'X', 'Y'}, "XY", 2},
      {"Ctrl-R is Ins", {'a', 'b', 0x0B, 0x12, 'X'}, "Xab", 1, true},
      {"Ins twice", {ins, ins}, "", 0},
      {"Right appends a blank", {'a', 'b', k(Key::kRight)}, "ab ", 3},
      {"Ctrl-\\ is Right", {'a', 'b', 0x1C}, "ab ", 3},
      {"Right inside moves", {'a', 'b', k(Key::kHome), k(Key::kRight)}, "ab", 1},
      {"Left at 0", {'a', left, left}, "a", 0},
      {"Ctrl-] is Left", {'a', 'b', 0x1D}, "ab", 1},
      {"Home then Backspace", {'a', 'b', k(Key::kHome), 0x08}, "b", 0},
      {"Backspace on the empty line", {0x08}, "", 0},
      {"Backspace", {'a', 'b', 'c', left, 0x08}, "ac", 1},
      {"Ctrl-K is Home, Ctrl-N End", {'a', 'b', 0x0B, 0x0E, 'c'}, "abc", 3},
      {"End", {'a', 'b', k(Key::kHome), k(Key::kEnd)}, "ab", 2},
      {"Del", {'a', 'b', 'c', left, left, k(Key::kDelete)}, "ac", 1},
      {"Del at the end", {'a', 'b', k(Key::kDelete)}, "ab", 2},
      {"Ctrl-End", {'a', 'b', 'c', left, left, k(Key::kCtrlEnd)}, "a", 1},
      {"Ctrl-E is Ctrl-End", {'a', 'b', 'c', left, 0x05}, "ab", 2},
      {"Esc", {'a', 'b', left, 0x1B}, "", 0},
      {"Ctrl-U is Esc", {'a', 'b', 0x15}, "", 0},
      {"Tab from 0", {0x09}, "        ", 8},
      {"Tab from 3", {'a', 'b', 'c', 0x09, 'x'}, "abc     x", 9},
      {"Tab from 8", {0x09, 0x09}, std::string(16, ' '), 16},
      {"Tab overwrites", {'a', 'b', 'c', k(Key::kHome), 0x09}, "        ", 8},
      {"Tab inserts", {'a', 'b', k(Key::kHome), ins, 0x09}, "        ab", 8, true},
      {"keys without a role",
       {'a', k(Key::kUp), k(Key::kDown), k(Key::kPageUp), k(Key::kPageDown), k(Key::kF1),
        k(Key::kF12), k(Key::kOther)},
       "a",
       1},
      {"typed glyph of a control code", {kTypedGlyph + 0x1B, kTypedGlyph + 0x0D}, "\x1B\r", 2},
      {"bytes without a role", {0x01, 0x0A, 0x7F, 0xFF}, "\x01\n\x7F\xFF", 4},
  };
  for (const Case& c : cases) {
    LineEditor editor;
    feed(editor, c.keys);
    EXPECT_EQ(editor.line(), c.line) << c.name;
    EXPECT_EQ(editor.position(), c.position) << c.name;
    EXPECT_EQ(editor.insert_mode(), c.insert_mode) << c.name;
  }
}

TEST(LineEditor, WhichKeysSwitchInsertModeOff) {
  struct ModeCase {
    int key;
    bool stays_on;
  };
  const ModeCase cases[] = {
      {0x08, true},
      {k(Key::kDelete), true},
      {0x09, true},
      {0x14, true},
      {k(Key::kUp), true},
      {0x0D, false},
      {k(Key::kLeft), false},
      {0x1D, false},
      {k(Key::kRight), false},
      {0x1C, false},
      {k(Key::kHome), false},
      {0x0B, false},
      {k(Key::kEnd), false},
      {0x0E, false},
      {k(Key::kCtrlLeft), false},
      {0x02, false},
      {k(Key::kCtrlRight), false},
      {0x06, false},
      {k(Key::kCtrlEnd), false},
      {0x05, false},
      {0x1B, false},
      {0x15, false},
  };
  for (const ModeCase& c : cases) {
    LineEditor editor;
    // Left goes before Ins, since the other order would leave the mode off. The cursor ends at 2,
    // on the 'c', so keys that move or delete in either direction have something to act on.
    feed(editor, {'a', 'b', 'c', k(Key::kLeft), k(Key::kInsert)});
    // Without this check the rows that expect the mode to be off would pass even if Ins had never
    // switched it on.
    ASSERT_TRUE(editor.insert_mode());
    editor.press(c.key);
    EXPECT_EQ(editor.insert_mode(), c.stays_on) << "key " << c.key;
  }
}

TEST(LineEditor, WordMoves) {
  struct WordCase {
    int from;
    int key;
    int to;
  };
  // Positions:       0123456789012345678
  const std::string line = "ab12, cd.-x  ";
  const int ctrl_left = k(Key::kCtrlLeft);
  const int ctrl_right = k(Key::kCtrlRight);
  // A move right passes the rest of the word and the separators after it: from 2, inside "ab12",
  // it skips the comma and blank and stops at 6. With no further word it stops at the end, 13. A
  // move left goes to the start of the current word, or of the previous one when already at a
  // start or between words.
  const WordCase cases[] = {
      {0, ctrl_right, 6},   {2, ctrl_right, 6},   {4, ctrl_right, 6},  {6, 0x06, 10},
      {10, ctrl_right, 13}, {13, ctrl_right, 13}, {13, ctrl_left, 10}, {10, ctrl_left, 6},
      {8, 0x02, 6},         {7, ctrl_left, 6},    {6, ctrl_left, 0},   {3, ctrl_left, 0},
      {0, ctrl_left, 0},
  };
  for (const WordCase& c : cases) {
    LineEditor editor;
    editor.place(line);
    editor.press(k(Key::kHome));
    // No row starts beyond 13, the length of the line, so each Right here moves inside the line;
    // one more at the end would append a blank and change the text under test.
    for (int i = 0; i < c.from; ++i) editor.press(k(Key::kRight));
    editor.press(c.key);
    EXPECT_EQ(editor.position(), c.to) << "from " << c.from << " key " << c.key;
    // Ctrl-Right at the end must leave the line alone, unlike Right, which appends a blank there.
    EXPECT_EQ(editor.line(), line);
  }
}

// A DOS name typed at a prompt: capitals and digits (0 among them, also at a word's start) are
// word bytes as small letters are, so Ctrl-Left and Ctrl-Right stop at each part of the path.
TEST(LineEditor, WordMovesStopAtEachPartOfAPath) {
  struct PathCase {
    std::string line;
    std::vector<int> stops;  // four Ctrl-Left from the end, then four Ctrl-Right
  };
  const PathCase cases[] = {
      {"C:\\LOGS\\CALLS91.LOG", {16, 8, 3, 0, 3, 8, 16, 19}},
      {"C:\\1990\\0CALLS.LOG", {15, 8, 3, 0, 3, 8, 15, 18}},
      {"A:\\X\\09.10", {8, 5, 3, 0, 3, 5, 8, 10}},
  };
  const int ctrl_left = k(Key::kCtrlLeft);
  const int ctrl_right = k(Key::kCtrlRight);
  for (const PathCase& c : cases) {
    LineEditor editor;
    // Placing the path leaves the cursor at its end, where the leftward moves begin. The fourth
    // one reaches 0, which is where the rightward moves start.
    editor.place(c.line);
    std::vector<int> stops;
    for (int i = 0; i < 4; ++i) {
      editor.press(ctrl_left);
      stops.push_back(editor.position());
    }
    for (int i = 0; i < 4; ++i) {
      editor.press(ctrl_right);
      stops.push_back(editor.position());
    }
    EXPECT_EQ(stops, c.stops) << c.line;
    EXPECT_EQ(editor.line(), c.line);
  }
}

TEST(LineEditor, GroupsPassingTheLimitAreRefusedWhole) {
  LineEditor editor;
  EXPECT_FALSE(editor.place(std::string(250, 'a')).beep);
  // 250 + 6 is 256, one over the limit, so not even the first five bytes go in; the group of five
  // below fills the line to exactly 255.
  const LineEditor::Change refused = editor.place("123456");
  EXPECT_TRUE(refused.beep);
  EXPECT_EQ(refused.first_changed, LineEditor::Change::kNone);
  EXPECT_EQ(editor.line(), std::string(250, 'a'));
  EXPECT_FALSE(editor.place("12345").beep);
  EXPECT_EQ(editor.line().size(), 255u);
  EXPECT_TRUE(editor.place("x").beep);
  EXPECT_TRUE(editor.press(k(Key::kRight)).beep);  // no room for the appended blank
  // From position 255 the next tab stop is 256, so even the single blank needed does not fit.
  EXPECT_TRUE(editor.press(0x09).beep);
  EXPECT_EQ(editor.line().size(), 255u);

  // Overwriting inside a full line is no growth.
  editor.press(k(Key::kHome));
  EXPECT_FALSE(editor.place("XY").beep);
  EXPECT_EQ(editor.line().substr(0, 3), "XYa");
  // Inserting is.
  editor.press(k(Key::kInsert));
  EXPECT_TRUE(editor.place("z").beep);
}

TEST(LineEditor, ChangesReportTheFirstChangedPositionAndTheOldLength) {
  LineEditor editor;
  // The cursor ends at 2, so the next Left moves it to 1 and Backspace then has just the 'a'
  // before it.
  feed(editor, {'a', 'b', 'c', 'd', k(Key::kLeft), k(Key::kLeft)});
  LineEditor::Change change = editor.press(k(Key::kLeft));
  EXPECT_EQ(change.first_changed, LineEditor::Change::kNone);
  EXPECT_EQ(change.old_length, 4);
  change = editor.press(0x08);  // deletes the 'a' at 0
  EXPECT_EQ(change.first_changed, 0);
  EXPECT_EQ(editor.line(), "bcd");
  // This Change is overwritten unread; End only brings the cursor to 3, where Right appends a
  // blank instead of moving.
  change = editor.press(k(Key::kEnd));
  change = editor.press(k(Key::kRight));
  EXPECT_EQ(change.first_changed, 3);
  EXPECT_EQ(change.old_length, 3);
  change = editor.press(0x1B);
  EXPECT_EQ(change.first_changed, 0);
  // The length before the key, not the new length 0, tells the caller how many positions to blank.
  EXPECT_EQ(change.old_length, 4);
  // Esc on a line that is already empty changes no byte, so nothing is to be shown again.
  EXPECT_EQ(editor.press(0x1B).first_changed, LineEditor::Change::kNone);
}

TEST(LineEditor, EnterBreakLabelsAndRefusedKeys) {
  LineEditor editor;
  editor.place("ab");
  EXPECT_TRUE(editor.press(0x14).toggle_labels);
  EXPECT_TRUE(editor.press(k(Key::kRefused)).beep);
  EXPECT_FALSE(editor.press(k(Key::kF5)).beep);
  EXPECT_TRUE(editor.press(0x03).break_requested);
  EXPECT_TRUE(editor.press(0x0D).done);
  // Neither Break nor Enter clears the line: the input loop still reads its length after a Break
  // and returns its text after Enter.
  EXPECT_EQ(editor.line(), "ab");
}

TEST(LineEditor, PlacedBytes) {
  // An int counter can pass 0xFF and end the loop, which an unsigned char could not.
  for (int key = 0x01; key <= 0xFF; ++key) {
    const bool editing = key == 0x02 || key == 0x03 || key == 0x05 || key == 0x06 || key == 0x08 ||
                         key == 0x09 || key == 0x0B || key == 0x0D || key == 0x0E || key == 0x12 ||
                         key == 0x14 || key == 0x15 || key == 0x1B || key == 0x1C || key == 0x1D;
    EXPECT_EQ(LineEditor::is_placed_byte(key), !editing) << key;
  }
  EXPECT_FALSE(LineEditor::is_placed_byte(0));
  // Key values start at 256, above the byte range, so they are never taken for text.
  EXPECT_FALSE(LineEditor::is_placed_byte(k(Key::kLeft)));
  EXPECT_FALSE(LineEditor::is_placed_byte(k(Key::kRefused)));
  // The plain code 0x03 is Ctrl-C and is not placed, but the glyph typed for that same byte is.
  EXPECT_TRUE(LineEditor::is_placed_byte(kTypedGlyph + 0x03));
}

}  // namespace
}  // namespace vx
