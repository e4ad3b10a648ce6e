/*
 * Turns a seed into call log lines, every choice drawn from one Mersenne Twister. A running clock
 * and day carry over from call to call; stamped() sets them at the head of a line, and Writer ends
 * the line and keeps the counts that are returned. Adding, dropping or reordering a draw shifts
 * all later ones and so changes the log a seed gives.
 */
#include "bench/log_generator.h"

#include <array>
#include <cstdio>
#include <random>
#include <string>
#include <string_view>

namespace vx {
namespace {

constexpr std::array<std::string_view, 12> kBoards = {
    "THE EXAMPLE BOARD",  "NIGHT OWL BBS",          "Harbour Lights Exchange", "THE SILICON CELLAR",
    "Midwest Data Depot", "RIVERSIDE NODE 2",       "The Quiet Modem",         "CAPITOL FILE LINE",
    "Prairie Fido Hub",   "THE LONG DISTANCE CLUB", "Bayside Online",          "NORTHERN RELAY",
};

constexpr std::array<std::string_view, 5> kOtherEvents = {
    "Dialing...", "Busy", "No carrier", "Redial in 30 seconds", "Script started",
};

class Writer {
 public:
  Writer(std::ostream& out, LogStats& stats) : out_(out), stats_(stats) {}

  void line(const std::string& text) {
    out_ << text << "\r\n";
    ++stats_.lines;
    // The 2 is the CR LF, which text does not hold.
    stats_.bytes += text.size() + 2;
  }

 private:
  std::ostream& out_;
  LogStats& stats_;
};

std::string two_digits(unsigned v) {
  char b[3];
  std::snprintf(b, sizeof b, "%02u", v % 100);
  return b;
}

// "HH:MM:SS  MM-DD-YY  " followed by the event, padded so that what follows starts at byte 39.
std::string stamped(unsigned seconds, unsigned day, std::string_view event, bool pad_to_39) {
  // Months have 28 days and years 336, so every date is valid: day 30 gives 02-03-91.
  std::string s = two_digits(seconds / 3600 % 24) + ":" + two_digits(seconds / 60 % 60) + ":" +
                  two_digits(seconds % 60) + "  " + two_digits(day / 28 % 12 + 1) + "-" +
                  two_digits(day % 28 + 1) + "-" + two_digits(91 + day / 336) + "  ";
  s += event;
  if (pad_to_39 && s.size() < 38) s.resize(38, ' ');
  return s;
}

}  // namespace

LogStats generate_call_log(std::ostream& out, std::uint64_t seed, std::uint64_t calls) {
  LogStats stats;
  Writer w(out, stats);
  std::mt19937_64 rng(seed);
  // A plain remainder gives the same values with every standard library, which
  // std::uniform_int_distribution does not promise; n must not be 0.
  auto below = [&rng](unsigned n) { return static_cast<unsigned>(rng() % n); };
  unsigned clock = 8 * 3600;
  unsigned day = 0;

  for (std::uint64_t i = 0; i < calls; ++i) {
    clock += 60 + below(3600);
    // The last call's length may already have passed midnight, but the clock is at most 86399 +
    // 3599 + 3659 = 93657, so one subtraction is enough.
    if (clock >= 24 * 3600) {
      clock -= 24 * 3600;
      ++day;
    }
    if (below(4) == 0) w.line(stamped(clock, day, kOtherEvents[below(5)], false));

    const bool long_distance = below(10) < 6;
    const unsigned exchange = 200 + below(800);
    const unsigned line_no = below(10000);
    char local[16];
    std::snprintf(local, sizeof local, "%03u%04u", exchange, line_no);
    // Drawn for local calls too, so the number of draws does not depend on long_distance.
    const unsigned area = 200 + below(800);

    if (below(10) == 0) {
      // Dialled by hand: the dial string follows " A", the number follows "DT", and the modem
      // program appends two bytes of its own.
      std::string dial = "MANUAL dial: ATDT";
      if (below(8) == 0) dial.append("`W");
      if (long_distance) dial.append("1").append(std::to_string(area));
      dial.append(local).append("^M");
      w.line(stamped(clock, day, dial, false));
    } else {
      w.line(stamped(clock, day, "Connected to", true) + std::string(kBoards[below(12)]));
      std::string number = long_distance ? "1-" + std::to_string(area) + "-" : "";
      // The first three digits are the exchange: 5550101 becomes 555-0101.
      number += std::string(local, 3) + "-" + std::string(local + 3);
      if (below(20) == 0) number = "`," + number;
      w.line(stamped(clock, day, "Phone number", true) + number);
    }
    // At most 59 minutes, which lets the elapsed time below have a fixed hour of 00.
    const unsigned minutes = 1 + below(long_distance ? 45 : 59);
    const unsigned seconds = below(60);
    clock += minutes * 60 + seconds;
    w.line(stamped(clock % (24 * 3600), day, "Elapsed time online ", false) +
           "00:" + two_digits(minutes) + ":" + two_digits(seconds));
    ++stats.calls;
    if (long_distance) ++stats.long_distance;
  }
  return stats;
}

}  // namespace vx
