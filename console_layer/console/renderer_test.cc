#include "console_layer/console/renderer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace vx {
namespace {

constexpr char kErase[] = "\x1b[0m\x1b[H\x1b[2J";

TEST(RendererTest, FirstPassErasesAndDrawsOnlyWhatIsNotBlank) {
  Screen grid;
  grid.write_byte('A');
  grid.write_byte(0xC4);  // a box-drawing line
  TerminalPicture shown;
  EXPECT_EQ(render(shown, grid, {25, 80}), std::string(kErase) + "\x1b[?25lA\u2500\x1b[?25h");
  EXPECT_EQ(render(shown, grid, {25, 80}), "");  // nothing changed
}

TEST(RendererTest, SendsOnlyChangedCellsAndPutsTheCursorBack) {
  Screen grid;
  TerminalPicture shown;
  render(shown, grid, {25, 80});
  grid.set_cursor(3, 10);
  grid.write_byte('x');
  grid.write_byte('y');
  grid.set_cursor(5, 1);
  EXPECT_EQ(render(shown, grid, {25, 80}), "\x1b[?25l\x1b[3;10Hxy\x1b[5;1H\x1b[?25h");
  grid.set_cursor(6, 2);
  EXPECT_EQ(render(shown, grid, {25, 80}), "\x1b[6;2H");
}

TEST(RendererTest, PendingWrapShowsTheCursorOnColumn80) {
  Screen grid;
  TerminalPicture shown;
  render(shown, grid, {25, 80});
  grid.set_cursor(2, 80);
  grid.write_byte('z');
  ASSERT_EQ(grid.column(), Screen::kPendingWrap);
  // After the last column the terminal's cursor is not trusted: it is placed again.
  EXPECT_EQ(render(shown, grid, {25, 80}), "\x1b[?25l\x1b[2;80Hz\x1b[2;80H\x1b[?25h");
}

TEST(RendererTest, NarrowTerminalClipsColumns) {
  Screen grid;
  grid.set_cursor(1, 39);
  for (const char c : std::string("abcd")) grid.write_byte(static_cast<unsigned char>(c));
  TerminalPicture shown;
  EXPECT_EQ(render(shown, grid, {25, 40}),
            std::string(kErase) + "\x1b[?25l\x1b[1;39Hab\x1b[1;40H\x1b[?25h");
}

// A terminal of our own for the tests: rows of glyphs, the cursor with its pending wrap, a
// scrolling region and the scrollback. It takes the sequences the renderer sends (LF is taken
// as a terminal in raw mode does: down a line in the same column), and keeps
// to what tmux does: a scroll whose region starts on the first row sends that row to the
// scrollback, and erasing the whole screen sends its rows down to the last one written there.
class Emulator {
 public:
  Emulator(int rows, int columns)
      : rows_(rows),
        columns_(columns),
        bottom_(rows - 1),
        cells_(rows, std::vector<std::string>(columns, " ")) {}

  void feed(std::string_view bytes) {
    for (std::size_t i = 0; i < bytes.size(); ++i) {
      const unsigned char b = static_cast<unsigned char>(bytes[i]);
      if (!sequence_.empty()) {
        if (b == 0x18) {
          sequence_.clear();
          continue;
        }
        sequence_.push_back(static_cast<char>(b));
        if (sequence_.size() == 2 && b != '[') {  // IND and NEL
          if (b == 'E') column_ = 0;
          if (b == 'D' || b == 'E') {
            line_feed();
          } else {
            ADD_FAILURE() << "unknown sequence ESC " << b;
          }
          sequence_.clear();
        } else if (sequence_.size() > 2 && b >= 0x40 && b <= 0x7E) {
          act(sequence_);
          sequence_.clear();
        }
        continue;
      }
      if (b == 0x1B) {
        sequence_ = "\x1b";
      } else if (b == '\r') {
        column_ = 0;
        wrap_ = false;
      } else if (b == '\n') {
        line_feed();
      } else if (b == 0x07 || b == 0x18) {
      } else {
        // One UTF-8 character.
        std::size_t n = b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
        put(std::string(bytes.substr(i, n)));
        i += n - 1;
      }
    }
  }

  // The scrollback, then the rows, with the blanks at the ends of lines and the empty rows at
  // the end dropped.
  std::vector<std::string> transcript() const {
    std::vector<std::string> all = history_;
    for (int r = 0; r < rows_; ++r) all.push_back(row(r));
    while (!all.empty() && all.back().empty()) all.pop_back();
    return all;
  }
  std::string row(int r) const {
    std::string s;
    for (const std::string& g : cells_[r]) s += g;
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
  }
  const std::vector<std::string>& history() const { return history_; }
  int cursor_row() const { return row_ + 1; }
  int cursor_column() const { return column_ + 1; }
  bool cursor_shown() const { return cursor_shown_; }
  bool whole_region() const { return top_ == 0 && bottom_ == rows_ - 1; }

  // A new height, as tmux takes it: a shorter terminal drops the rows below the cursor, then
  // moves its top rows into its history; a taller one takes back onto its top rows the lines
  // it scrolled into its history since its screen was erased.
  void resize_rows(int rows) {
    if (rows < rows_) {
      int needed = rows_ - rows;
      const int dropped = std::min(needed, rows_ - 1 - row_);
      cells_.resize(static_cast<std::size_t>(rows_ - dropped));
      needed -= dropped;
      for (int i = 0; i < needed; ++i) {
        history_.push_back(row(0));
        cells_.erase(cells_.begin());
      }
      scrolled_ += needed;
      row_ -= needed;
    } else {
      const int back = std::min(rows - rows_, scrolled_);
      for (int i = 0; i < back; ++i) {
        std::vector<std::string> glyphs(columns_, " ");
        const std::string& line = history_.back();
        for (std::size_t k = 0, c = 0; k < line.size() && c < glyphs.size(); ++c) {
          const unsigned char b = static_cast<unsigned char>(line[k]);
          const std::size_t n = b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
          glyphs[c] = line.substr(k, n);
          k += n;
        }
        cells_.insert(cells_.begin(), glyphs);
        history_.pop_back();
      }
      scrolled_ -= back;
      row_ += back;
      cells_.resize(static_cast<std::size_t>(rows), std::vector<std::string>(columns_, " "));
    }
    rows_ = rows;
    top_ = 0;
    bottom_ = rows - 1;
    wrap_ = false;
  }

 private:
  void put(const std::string& glyph) {
    if (wrap_) {
      column_ = 0;
      wrap_ = false;
      line_feed();
    }
    cells_[row_][column_] = glyph;
    if (column_ == columns_ - 1) {
      wrap_ = true;
    } else {
      ++column_;
    }
  }
  void line_feed() {
    wrap_ = false;
    if (row_ != bottom_) {
      if (row_ < rows_ - 1) ++row_;
      return;
    }
    if (top_ == 0) {
      history_.push_back(row(0));
      ++scrolled_;
    }
    cells_.erase(cells_.begin() + top_);
    cells_.insert(cells_.begin() + bottom_, std::vector<std::string>(columns_, " "));
  }
  void clear_rows(int from) {
    for (int r = from; r < rows_; ++r) cells_[r].assign(columns_, " ");
  }
  void act(const std::string& s) {
    const char final = s.back();
    std::string body = s.substr(2, s.size() - 3);
    if (!body.empty() && body[0] == '?') {
      if (body == "?25l") cursor_shown_ = false;
      if (body == "?25h") cursor_shown_ = true;
      return;
    }
    std::vector<int> numbers;
    std::stringstream in(body);
    for (std::string n; std::getline(in, n, ';');) numbers.push_back(n.empty() ? 0 : std::stoi(n));
    const auto number = [&](std::size_t i, int otherwise) {
      return i < numbers.size() && numbers[i] > 0 ? numbers[i] : otherwise;
    };
    wrap_ = false;
    switch (final) {
      case 'H':
        row_ = std::min(number(0, 1), rows_) - 1;
        column_ = std::min(number(1, 1), columns_) - 1;
        break;
      case 'J': {
        const int mode = numbers.empty() ? 0 : numbers[0];
        if (mode == 2 || (row_ == 0 && column_ == 0)) {
          int last = rows_ - 1;
          while (last >= 0 && row(last).empty()) --last;
          for (int r = 0; r <= last; ++r) history_.push_back(row(r));
          clear_rows(0);
          scrolled_ = 0;  // what the erase moved is not given back
        } else {
          for (int c = column_; c < columns_; ++c) cells_[row_][c] = " ";
          clear_rows(row_ + 1);
        }
        break;
      }
      case 'K':
        for (int c = column_; c < columns_; ++c) cells_[row_][c] = " ";
        break;
      case 'C':
        column_ = std::min(column_ + number(0, 1), columns_ - 1);
        break;
      case 'r':
        top_ = number(0, 1) - 1;
        bottom_ = number(1, rows_) - 1;
        row_ = 0;
        column_ = 0;
        break;
      case 'm':
        break;
      default:
        ADD_FAILURE() << "unknown sequence " << s.substr(1);
    }
  }

  int rows_;
  int columns_;
  int row_ = 0;
  int column_ = 0;
  bool wrap_ = false;
  int top_ = 0;
  int bottom_;
  int scrolled_ = 0;  // the lines scrolled into the history that a taller size takes back
  bool cursor_shown_ = true;
  std::string sequence_;
  std::vector<std::vector<std::string>> cells_;
  std::vector<std::string> history_;
};

// The first place where two transcripts differ, for a readable failure.
std::string first_difference(const std::vector<std::string>& got,
                             const std::vector<std::string>& want) {
  for (std::size_t i = 0; i < std::max(got.size(), want.size()); ++i) {
    const std::string g = i < got.size() ? got[i] : "(none)";
    const std::string w = i < want.size() ? want[i] : "(none)";
    if (g != w) return "line " + std::to_string(i) + ": got [" + g + "], want [" + w + "]";
  }
  return "";
}

void put_line(Screen& grid, const std::string& text) {
  grid.write_bytes(text);
  grid.new_line();
}

// A screen with the labels shown, and the emulator's row that shows them.
const std::string kLabels =
    "1       2       3       4       5       6       7       8       9       10";

struct Size {
  int rows;
  int columns;
};

class RendererScrollbackTest : public testing::TestWithParam<Size> {};

// Lines streamed with passes between them at odd intervals (one line, a few, more than the
// text view) leave the terminal as `cat` of them would: every line once and in order in the
// scrollback and on the rows, and the rows at the end what the grid shows.
TEST_P(RendererScrollbackTest, EveryLineReachesTheScrollbackInOrder) {
  const Size size = GetParam();
  for (const bool labels : {false, true}) {
    SCOPED_TRACE(labels ? "labels shown" : "no labels");
    Screen grid;
    grid.clear();
    grid.set_key_labels(labels);
    TerminalPicture shown;
    Emulator terminal(size.rows, size.columns);
    std::vector<std::string> lines;
    const int gaps[] = {1, 2, 7, 24, 1, 30, 23, 3, 100, 1, 25, 5};
    int next = 0;
    for (int i = 0; i < 600; ++i) {
      // Plain ASCII on two lines of three, box glyphs on the third; runs of 0 to 8 blanks.
      lines.push_back("line " + std::to_string(i) + (i % 3 != 0 ? "    " : " \xC4\xC4 ") +
                      std::string(i % 60, '-') + std::string(i % 9, ' ') + "|");
      put_line(grid, lines.back());
      if (--next <= 0) {
        terminal.feed(render(shown, grid, {size.rows, size.columns}));
        next = gaps[i % 12];
      }
    }
    terminal.feed(render(shown, grid, {size.rows, size.columns}));
    std::vector<std::string> want;
    for (const std::string& line : lines) {
      std::string glyphs;
      for (const char c : line) glyphs += c == '\xC4' ? "\u2500" : std::string(1, c);
      while (glyphs.back() == ' ') glyphs.pop_back();
      want.push_back(glyphs);
    }
    std::vector<std::string> got = terminal.transcript();
    const bool labels_on_screen = labels && size.rows >= Screen::kRows;
    if (labels_on_screen) {
      ASSERT_FALSE(got.empty());
      std::string labels_shown = kLabels.substr(0, static_cast<std::size_t>(size.columns));
      while (labels_shown.back() == ' ') labels_shown.pop_back();
      EXPECT_EQ(got.back(), labels_shown);
      got.pop_back();
      while (!got.empty() && got.back().empty()) got.pop_back();
    }
    if (size.columns < 80) {
      for (std::string& line : want) {
        // The first columns only; the box glyph is one column and three bytes.
        std::string clipped;
        int columns = 0;
        for (std::size_t k = 0; k < line.size() && columns < size.columns; ++columns) {
          const std::size_t n = static_cast<unsigned char>(line[k]) < 0x80 ? 1 : 3;
          clipped += line.substr(k, n);
          k += n;
        }
        while (!clipped.empty() && clipped.back() == ' ') clipped.pop_back();
        line = clipped;
      }
    }
    EXPECT_EQ(first_difference(got, want), "");
    for (const std::string& line : terminal.history()) EXPECT_NE(line, kLabels);
    // The rows show the grid: the window is at the bottom of the terminal, the cursor on the
    // empty line below the last one.
    EXPECT_EQ(terminal.cursor_row(), std::min(size.rows, Screen::kRows) -
                                         (size.rows >= 25 ? 1 : 0) +
                                         (size.rows > 25 ? size.rows - 25 : 0));
    EXPECT_EQ(terminal.cursor_column(), 1);
    EXPECT_TRUE(terminal.cursor_shown());
    EXPECT_TRUE(terminal.whole_region());

    // Drawn again in place (a redraw asked for), nothing reaches the scrollback twice.
    const std::size_t history = terminal.history().size();
    shown.valid = false;
    terminal.feed(render(shown, grid, {size.rows, size.columns}));
    EXPECT_EQ(terminal.history().size(), history);
    if (!labels_on_screen) {
      EXPECT_EQ(first_difference(terminal.transcript(), want), "");
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Sizes, RendererScrollbackTest,
                         testing::Values(Size{25, 80}, Size{24, 80}, Size{40, 120}, Size{60, 80},
                                         Size{10, 80}, Size{25, 40}),
                         [](const testing::TestParamInfo<Size>& info) {
                           return std::to_string(info.param.rows) + "x" +
                                  std::to_string(info.param.columns);
                         });

// Random lines of blanks, letters, a box glyph and a control glyph, streamed with passes at
// random intervals: each reaches the scrollback as `cat` of it would show it. The drawing of
// a scrolled line has a fast path for printable ASCII (the SSE2 build) and a byte-by-byte one
// (every build without SSE2, which CI makes too); both must give the same picture.
TEST(RendererTest, RandomLinesReachTheScrollbackAsTheyAre) {
  std::mt19937 random(20261225);
  const std::string alphabet = "      xQ\xC4\x01";
  Screen grid;
  grid.clear();
  TerminalPicture shown;
  Emulator terminal(25, 80);
  std::vector<std::string> want;
  int next = 1;
  for (int i = 0; i < 2000; ++i) {
    std::string line(random() % 80, ' ');
    for (char& c : line) c = alphabet[random() % alphabet.size()];
    put_line(grid, line);
    std::string glyphs;
    for (const char c : line) {
      glyphs += c == '\xC4' ? "\u2500" : c == '\x01' ? "\u263A" : std::string(1, c);
    }
    while (!glyphs.empty() && glyphs.back() == ' ') glyphs.pop_back();
    want.push_back(glyphs);
    if (--next <= 0) {
      terminal.feed(render(shown, grid, {25, 80}));
      next = static_cast<int>(random() % 40) + 1;
    }
  }
  terminal.feed(render(shown, grid, {25, 80}));
  std::vector<std::string> got = terminal.transcript();
  while (!got.empty() && got.back().empty()) got.pop_back();
  while (!want.empty() && want.back().empty()) want.pop_back();
  EXPECT_EQ(first_difference(got, want), "");
}

TEST(RendererTest, AFewScrollsSendOnlyTheNewLines) {
  Screen grid;
  for (int i = 1; i <= 24; ++i) {
    if (i > 1) grid.new_line();
    grid.write_bytes("L" + std::to_string(i));
  }
  TerminalPicture shown;
  render(shown, grid, {25, 80});
  grid.new_line();
  grid.write_bytes("new");
  // Past the rows that already show their lines: the new line on the last row, then one
  // scroll of the whole terminal, which takes L1 to the scrollback.
  EXPECT_EQ(render(shown, grid, {25, 80}),
            "\x1b[?25l\x1b"
            "Enew\x1b"
            "E\x1b[24;4H\x1b[?25h");
  EXPECT_EQ(render(shown, grid, {25, 80}), "");
  // With the labels on line 25 the scroll is done above it.
  grid.set_key_labels(true);
  render(shown, grid, {25, 80});
  grid.new_line();
  grid.write_bytes("next");
  EXPECT_EQ(render(shown, grid, {25, 80}),
            "\x1b[?25l\x1b[1;24r\x1b[24;1H\x1b"
            "Dnext\x1b[r\x1b[24;5H\x1b[?25h");
}

TEST(RendererTest, OnATallTerminalTheGridFlowsDownFirst) {
  Screen grid;
  TerminalPicture shown;
  Emulator terminal(30, 80);
  terminal.feed(render(shown, grid, {30, 80}));
  for (int i = 1; i <= 26; ++i) put_line(grid, "L" + std::to_string(i));
  terminal.feed(render(shown, grid, {30, 80}));
  // Three scrolls of the text view: the grid stands three rows lower, L1 to L3 above it, and
  // nothing went to the scrollback.
  EXPECT_EQ(shown.offset, 3);
  EXPECT_TRUE(terminal.history().empty());
  EXPECT_EQ(terminal.row(0), "L1");
  EXPECT_EQ(terminal.row(3), "L4");
  EXPECT_EQ(terminal.cursor_row(), 27);
  // Past the terminal's last row the whole terminal scrolls.
  for (int i = 27; i <= 30; ++i) put_line(grid, "L" + std::to_string(i));
  terminal.feed(render(shown, grid, {30, 80}));
  EXPECT_EQ(shown.offset, 5);
  EXPECT_EQ(terminal.history(), (std::vector<std::string>{"L1", "L2"}));
  EXPECT_EQ(terminal.row(0), "L3");
  EXPECT_EQ(terminal.row(28), "");
  EXPECT_EQ(terminal.cursor_row(), 29);
}

TEST(RendererTest, ShortTerminalShowsAWindowThatFollowsTheCursor) {
  Screen grid;
  grid.set_cursor(1, 1);
  grid.write_byte('1');
  grid.set_cursor(20, 1);
  grid.write_byte('T');
  TerminalPicture shown;
  // Ten rows: lines 11 to 20, the cursor's line at the bottom.
  EXPECT_EQ(render(shown, grid, {10, 80}), std::string(kErase) + "\x1b[?25l\x1b[10;1HT\x1b[?25h");
  EXPECT_EQ(shown.top, 11);
  grid.set_cursor(15, 1);  // still inside the window: it stays
  EXPECT_EQ(render(shown, grid, {10, 80}), "\x1b[5;1H");
  // Above it: the window moves up and its rows are drawn again in place.
  grid.set_cursor(1, 1);
  Emulator terminal(10, 80);
  TerminalPicture fresh;
  terminal.feed(render(fresh, grid, {10, 80}));
  EXPECT_EQ(fresh.top, 1);
  EXPECT_EQ(terminal.row(0), "1");
  EXPECT_EQ(render(shown, grid, {10, 80}).find("\x1b[2J"), std::string::npos);
}

TEST(RendererTest, InvalidPictureDrawsEveryRowAgainInPlaceANewSizeAfterAStopStartsAgain) {
  Screen grid;
  grid.write_byte('q');
  TerminalPicture shown;
  render(shown, grid, {25, 80});
  shown.valid = false;
  const std::string again = render(shown, grid, {25, 80});
  EXPECT_EQ(again.find("\x1b[2J"), std::string::npos);
  // The cursor, which the terminal may have moved with its rows, is placed again first.
  EXPECT_EQ(again.substr(0, 21),
            "\x1b[?25l\x1b[1;1Hq\x1b[K\x1b"
            "E\x1b[K");
  // A new size found after a stop, where the terminal's cursor was left to the shell: its rows
  // cannot be followed. They are blanked line by line (an erase of the screen, which tmux
  // copies into its scrollback, would leave the grid's lines there and again on the rows),
  // the lines that scrolled off since the last pass go to the scrollback, and the grid is
  // drawn from the top.
  for (int i = 1; i <= 30; ++i) put_line(grid, "L" + std::to_string(i));
  note_closed(shown);
  Emulator terminal(30, 100);
  terminal.feed("old screen\r\n");
  const std::string resized = render(shown, grid, {30, 100});
  EXPECT_EQ(resized.find("\x1b[2J"), std::string::npos);
  terminal.feed(resized);
  std::vector<std::string> want;
  for (int i = 1; i <= 7; ++i) want.push_back(i == 1 ? "qL1" : "L" + std::to_string(i));
  EXPECT_EQ(terminal.history(), want);
  EXPECT_EQ(terminal.row(0), "L8");
  EXPECT_EQ(terminal.row(22), "L30");
  EXPECT_EQ(terminal.cursor_row(), 24);
}

// Lines streamed while the terminal grows and shrinks between passes (as tmux moves its rows,
// with the cursor on the last text line or higher up, the labels shown or not): every line
// reaches the history once and in order, none lost to a row the terminal took back from its
// history, none twice for a row it moved there itself.
TEST(RendererTest, ResizedTerminalKeepsEveryLineOnce) {
  struct Case {
    const char* name;
    bool labels;
    std::vector<int> heights;  // taken in turn, one at every third pass
  };
  const Case cases[] = {
      {"grow and back", false, {30, 25}},
      {"shrink and back", false, {20, 25}},
      {"labels, grow and shrink", true, {30, 25, 20, 25, 40, 24}},
      {"short and tall", false, {10, 60, 25, 12}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Screen grid;
    grid.clear();
    grid.set_key_labels(c.labels);
    TerminalPicture shown;
    int rows = 25;
    Emulator terminal(rows, 80);
    std::vector<std::string> want;
    std::size_t next_height = 0;
    const int gaps[] = {1, 3, 30, 2, 7};
    int next = 0;
    int passes = 0;
    for (int i = 0; i < 300; ++i) {
      want.push_back("line " + std::to_string(i));
      put_line(grid, want.back());
      // A prompt now and then: the cursor stands on the last text line.
      if (--next > 0) continue;
      terminal.feed(render(shown, grid, {rows, 80}));
      next = gaps[i % 5];
      if (++passes % 3 == 0) {
        rows = c.heights[next_height++ % c.heights.size()];
        terminal.resize_rows(rows);
      }
    }
    terminal.feed(render(shown, grid, {rows, 80}));
    std::vector<std::string> got = terminal.transcript();
    if (c.labels && rows >= Screen::kRows) {
      ASSERT_FALSE(got.empty());
      EXPECT_EQ(got.back(), kLabels);
      got.pop_back();
      while (!got.empty() && got.back().empty()) got.pop_back();
    }
    EXPECT_EQ(first_difference(got, want), "");
  }
}

class RendererClearTest : public testing::TestWithParam<Size> {};

// Clears of the grid among streamed lines (right after a pass, between passes, two between
// the same passes, with more lines than the text view on either side): every line written
// reaches the terminal once and in order, the lines a clear took away first, and the rows at
// the end show the grid.
TEST_P(RendererClearTest, ClearedLinesReachTheScrollbackOnce) {
  const Size size = GetParam();
  for (const bool labels : {false, true}) {
    SCOPED_TRACE(labels ? "labels shown" : "no labels");
    Screen grid;
    grid.set_key_labels(labels);
    TerminalPicture shown;
    Emulator terminal(size.rows, size.columns);
    terminal.feed(render(shown, grid, {size.rows, size.columns}));
    std::vector<std::string> want;
    const int gaps[] = {3, 1, 40, 7, 2, 30, 5};
    int next = 0;
    for (int i = 0; i < 400; ++i) {
      want.push_back("line " + std::to_string(i));
      put_line(grid, want.back());
      if (i % 37 == 5 || i % 53 == 9 || i % 53 == 10) grid.clear();
      if (--next <= 0) {
        terminal.feed(render(shown, grid, {size.rows, size.columns}));
        next = gaps[i % 7];
      }
    }
    grid.clear();
    terminal.feed(render(shown, grid, {size.rows, size.columns}));
    std::vector<std::string> got = terminal.transcript();
    if (labels && size.rows >= Screen::kRows) {
      ASSERT_FALSE(got.empty());
      EXPECT_EQ(got.back(), kLabels.substr(0, std::min<std::size_t>(80, size.columns)));
      got.pop_back();
      while (!got.empty() && got.back().empty()) got.pop_back();
    }
    EXPECT_EQ(first_difference(got, want), "");
    for (const std::string& line : terminal.history()) EXPECT_NE(line, kLabels);
    EXPECT_EQ(terminal.cursor_row(), 1);
    EXPECT_TRUE(terminal.whole_region());
  }
}

INSTANTIATE_TEST_SUITE_P(Sizes, RendererClearTest,
                         testing::Values(Size{25, 80}, Size{24, 80}, Size{60, 80}, Size{10, 80}),
                         [](const testing::TestParamInfo<Size>& info) {
                           return std::to_string(info.param.rows) + "x" +
                                  std::to_string(info.param.columns);
                         });

TEST(RendererTest, ClosingLeavesTheTerminalReadyForTheShell) {
  struct Case {
    const char* name;
    bool labels;
    std::string typed;  // at a prompt on the last text line, or nothing
    bool cut;
  };
  const Case cases[] = {
      {"after the last line", false, "", false},
      {"labels shown", true, "", false},
      {"typed answer", true, "Name: abc", false},
      {"drawing cut short", true, "Name: abc", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Screen grid;
    grid.clear();
    grid.set_key_labels(c.labels);
    for (int i = 1; i <= 30; ++i) put_line(grid, "L" + std::to_string(i));
    grid.write_bytes(c.typed);
    TerminalPicture shown;
    Emulator terminal(25, 80);
    terminal.feed(render(shown, grid, {25, 80}));
    if (c.cut) terminal.feed("\x1b[?25l\x1b[1;24r\x1b[3");  // a pass dropped in its middle
    terminal.feed(closing_sequence(shown, grid, c.cut));
    EXPECT_TRUE(terminal.cursor_shown());
    EXPECT_TRUE(terminal.whole_region());
    EXPECT_EQ(terminal.row(24), "");  // the labels are gone
    EXPECT_EQ(terminal.row(22), "L30");
    EXPECT_EQ(terminal.row(23), c.typed);
    // The shell's next words start on the line below the last one written.
    EXPECT_EQ(terminal.cursor_row(), c.typed.empty() ? 24 : 25);
    EXPECT_EQ(terminal.cursor_column(), 1);
  }
}

// A vertical tab last puts the cursor on the first column of the top line, which holds text:
// the shell's next words start on the line below it, and the top line stays as it was.
TEST(RendererTest, ClosingAfterAVerticalTabStartsBelowTheTopLine) {
  Screen grid;
  grid.clear();
  for (int i = 1; i <= 30; ++i) put_line(grid, "L" + std::to_string(i));
  grid.write_bytes("\x0B");
  TerminalPicture shown;
  Emulator terminal(25, 80);
  terminal.feed(render(shown, grid, {25, 80}));
  const std::string top = terminal.row(0);
  ASSERT_FALSE(top.empty());
  terminal.feed(closing_sequence(shown, grid, false));
  EXPECT_EQ(terminal.row(0), top);
  EXPECT_EQ(terminal.cursor_row(), 2);
  EXPECT_EQ(terminal.cursor_column(), 1);
}

}  // namespace
}  // namespace vx
