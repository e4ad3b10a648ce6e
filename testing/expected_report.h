// The fixed pieces of a report as the tests expect them, laid out by hand byte for byte (code
// page 437 box bytes, CR LF line ends), for the unit tests of the report writers and the
// end-to-end tests of the whole program.
#ifndef VELDORAX_TESTING_EXPECTED_REPORT_H_
#define VELDORAX_TESTING_EXPECTED_REPORT_H_

#include <string>

namespace expected {

inline std::string blanks(int n) { return std::string(static_cast<std::size_t>(n), ' '); }
inline std::string strokes(int n) { return std::string(static_cast<std::size_t>(n), '\xC4'); }

// A box rule: the left corner, six cells of nine strokes closed by `cross`, sixteen strokes
// and the right corner.
inline std::string box_rule(char left, char cross, char right) {
  std::string rule(1, left);
  for (int i = 0; i < 6; ++i) rule.append(strokes(9)).push_back(cross);
  return rule.append(strokes(16)).append(1, right);
}

// The column header, 77 bytes.
inline const std::string kHeader =
    "  Date      Time    Min         BBS Called                  Number        Chg";

// The table head: the header and the rule, each with its line end.
inline std::string head() { return kHeader + "\r\n" + strokes(79) + "\r\n"; }

// A summary row from the seven cell texts, each already of its field's width.
template <typename Cells>
std::string summary_row(const Cells& cells) {
  std::string row = "\xB3";
  for (const std::string& cell : cells) row.append(" ").append(cell).append(" \xB3");
  return row;
}

// The table foot as the screen shows it: the closing rule, the summary box around the row and
// the rate notes. A report has the form-feed line (kFormFeedLine) after it.
inline std::string table_foot(const std::string& row) {
  return strokes(79) + "\r\n" + box_rule('\xDA', '\xC2', '\xBF') + "\r\n" +
         "\xB3  Total  \xB3  Total  \xB3  Total  \xB3  Addtl  \xB3  Addtl  \xB3  Addtl  \xB3"
         "  Approx Total  \xB3\r\n"
         "\xB3  Calls  \xB3  Hours  \xB3  Mins.  \xB3  Hours  \xB3  Mins.  \xB3  Cost   \xB3"
         "   LD Billing   \xB3\r\n" +
         box_rule('\xC3', '\xC5', '\xB4') + "\r\n" + row + "\r\n" +
         box_rule('\xC0', '\xC1', '\xD9') + "\r\n" +
         "Currently, the basic rates for ROA and ROC are $8.70 and $7.50 (04/91)  \r\n"
         "Each additional hour: $6.60 (.11/min) ROA and $6.30 (.105/min) ROC\r\n"
         "ROA provides a 25% discount for evening and 10% discount for daytime calls.\r\n"
         "ROA also provides a 5% discount for in-state calls made during plan hours.\r\n"
         "ROA hours for flat rate are 10pm to 8am Sun-Thu and Friday 10pm to Sun 5pm.\r\n"
         " \r\n"
         "ROC provides a 10% discount for daytime in-state calls. Flat rate is 5pm-8am.\r\n";
}

inline const std::string kFormFeedLine = "\x0C\r\n";

// The text in UTF-8, as a printer or a terminal shows it: the box bytes above become their
// glyphs, every other byte stays as it is.
inline std::string utf8(const std::string& cp437) {
  std::string out;
  for (const char c : cp437) {
    switch (static_cast<unsigned char>(c)) {
      case 0xB3:
        out += "\u2502";
        break;
      case 0xB4:
        out += "\u2524";
        break;
      case 0xBF:
        out += "\u2510";
        break;
      case 0xC0:
        out += "\u2514";
        break;
      case 0xC1:
        out += "\u2534";
        break;
      case 0xC2:
        out += "\u252C";
        break;
      case 0xC3:
        out += "\u251C";
        break;
      case 0xC4:
        out += "\u2500";
        break;
      case 0xC5:
        out += "\u253C";
        break;
      case 0xD9:
        out += "\u2518";
        break;
      case 0xDA:
        out += "\u250C";
        break;
      default:
        out.push_back(c);
    }
  }
  return out;
}

}  // namespace expected

#endif  // VELDORAX_TESTING_EXPECTED_REPORT_H_
