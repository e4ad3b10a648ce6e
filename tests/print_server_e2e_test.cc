// The built program printing through a private print server (testing/print_server.h): the
// report on a network printer of the test, whose bytes are compared with the report laid out
// by hand in UTF-8; on a PDF printer, whose page is read back; and the failures of a server
// that is not there, has no queue for the printer, or refuses the job.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "console_layer/host/print_queues.h"
#include "testing/expected_report.h"
#include "testing/print_server.h"
#include "testing/program_run.h"

namespace {

namespace fs = std::filesystem;

// The sample report's own bytes, in code page 437, with the form-feed line last.
std::string sample_report() {
  return expected::head() +
         "04-15-91  19:42:07  15  THE EXAMPLE BOARD               555-555-0199     1.65\r\n"
         "04-15-91  21:10:02  39  MANUAL DIAL - UNKNOWN           800-555-1234     4.29\r\n"
         "04-16-91  22:30:00  48  MIDNIGHT SHIFT BBS              313-555-0123     5.28\r\n" +
         expected::table_foot(expected::summary_row(std::vector<std::string>{
             "      3", "   1.70", "    102", "   0.70", "     42", "   4.62", "         20.82"})) +
         expected::kFormFeedLine;
}

// The lines of the sample report as a printer shows them: in UTF-8, without the form feed.
std::vector<std::string> sample_lines() {
  std::string text = expected::utf8(sample_report());
  text.erase(text.size() - expected::kFormFeedLine.size());
  std::vector<std::string> lines;
  for (std::size_t at = 0, end; (end = text.find("\r\n", at)) != std::string::npos; at = end + 2) {
    lines.push_back(text.substr(at, end - at));
  }
  return lines;
}

const std::vector<std::string> kSampleLines = sample_lines();

// The first `count` lines, each with CR LF.
std::string text_lines(std::size_t count) {
  std::string text;
  for (std::size_t i = 0; i < count; ++i) text += kSampleLines[i] + "\r\n";
  return text;
}

using vx::Outcome;

class PrintServerRun : public ::testing::Test {
 protected:
  void SetUp() override {
    if (vx::make_print_server_queues() == nullptr) {
      GTEST_SKIP() << "built without libcups2-dev: LPT1: to LPT3: are the printer devices alone";
    }
    if (const std::string why = print_server::missing(); !why.empty()) GTEST_SKIP() << why;
    for (const char* device : {"/dev/lp0", "/dev/usb/lp0", "/dev/lp1", "/dev/usb/lp1"}) {
      if (fs::exists(device)) GTEST_SKIP() << "this machine has a printer at " << device;
    }
    ASSERT_EQ(server_.start(), "");
    // The program's folder has an 8.3 name: its DOS name stays the same while other tests
    // add and remove folders beside it (the server's folder has a long name, whose DOS alias
    // moves).
    char pattern[] = "/tmp/vxXXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    dir_ = pattern;
    fs::copy_file(fs::path(VELDORAX_SOURCE_DIR) / "examples" / "CALLS.LOG", dir_ / "CALLS.LOG");
  }
  void TearDown() override {
    if (!dir_.empty()) fs::remove_all(dir_);
  }

  // Queues alpha (the default) and beta on the two listeners.
  void add_socket_queues() {
    std::string why;
    ASSERT_NE(alpha_.port(), 0);
    ASSERT_NE(beta_.port(), 0);
    ASSERT_TRUE(server_.add_socket_queue("alpha", alpha_.port(), &why)) << why;
    ASSERT_TRUE(server_.add_socket_queue("beta", beta_.port(), &why)) << why;
    ASSERT_TRUE(server_.set_default("alpha"));
  }

  // Runs the program in the work folder with `input` on a pipe, as a client of the server.
  Outcome run(const std::string& input) { return run(input, server_.client_environment()); }
  Outcome run(const std::string& input, const std::vector<std::string>& environment) {
    vx::Launch launch;
    launch.directory = dir_;
    launch.input = input;
    launch.environment = environment;
    return vx::run(launch);
  }

  static bool reports(const Outcome& r, const std::string& message) {
    return r.screen.find("\r\n" + message + " in module VELDORAX at address ") != std::string::npos;
  }

  print_server::PrintServer server_;
  print_server::ByteListener alpha_;
  print_server::ByteListener beta_;
  fs::path dir_;
};

TEST_F(PrintServerRun, TheReportOnTheDefaultQueueIsItsTextInUtf8) {
  add_socket_queues();
  Outcome r = run("CALLS.LOG\nLPT1:\n");
  EXPECT_EQ(r.exit_status, 0);
  EXPECT_EQ(r.screen.find(" at address "), std::string::npos) << r.screen;
  std::vector<std::string> jobs = alpha_.jobs(1);
  ASSERT_EQ(jobs.size(), 1u) << server_.log();
  EXPECT_EQ(jobs[0], text_lines(kSampleLines.size()));

  // With BIN the report's own bytes, the form feed and all.
  r = run("CALLS.LOG\nlpt1: bin\n");
  EXPECT_EQ(r.exit_status, 0);
  jobs = alpha_.jobs(2);
  ASSERT_EQ(jobs.size(), 2u) << server_.log();
  EXPECT_EQ(jobs[1], sample_report());
  EXPECT_TRUE(beta_.jobs(1, 0).empty());
}

TEST_F(PrintServerRun, PrinterTwoIsTheNextQueueAndPrinterThreeIsNone) {
  add_socket_queues();
  Outcome r = run("CALLS.LOG\nLPT2:\n");
  EXPECT_EQ(r.screen.find(" at address "), std::string::npos) << r.screen;
  EXPECT_EQ(beta_.jobs(1), std::vector<std::string>{text_lines(kSampleLines.size())});
  r = run("CALLS.LOG\nLPT3:\n");
  EXPECT_TRUE(reports(r, "Device unavailable")) << r.screen;
  EXPECT_TRUE(alpha_.jobs(1, 0).empty());
}

TEST_F(PrintServerRun, NoQueueNoServerAndARefusedJob) {
  Outcome r = run("CALLS.LOG\nLPT1:\n");
  EXPECT_TRUE(reports(r, "Device unavailable")) << "a server without queues\n" << r.screen;
  add_socket_queues();
  ASSERT_TRUE(server_.reject("alpha"));
  r = run("CALLS.LOG\nLPT1:\n");
  EXPECT_EQ(r.exit_status, 0);
  EXPECT_TRUE(reports(r, "Device I/O error")) << "a queue that rejects jobs\n" << r.screen;
  server_.stop();
  r = run("CALLS.LOG\nLPT2:\n");
  EXPECT_TRUE(reports(r, "Device unavailable")) << "the server stopped\n" << r.screen;
  EXPECT_TRUE(alpha_.jobs(1, 0).empty());
  EXPECT_TRUE(beta_.jobs(1, 0).empty());
}

// A log that fails after its first call: the job is finished at the end of the run with the
// lines written before the failure.
TEST_F(PrintServerRun, AFailureInTheLogStillFinishesTheJob) {
  add_socket_queues();
  std::ifstream in(dir_ / "CALLS.LOG", std::ios::binary);
  std::string log, line;
  for (int i = 0; i < 5 && std::getline(in, line); ++i) log += line + "\n";
  log += "19:58:00  04-15-91  Elapsed time online %5:00:00\r\n";
  std::ofstream(dir_ / "BAD.LOG", std::ios::binary) << log;
  const Outcome r = run("BAD.LOG\nLPT1:\n");
  EXPECT_TRUE(reports(r, "Type mismatch")) << r.screen;
  const std::vector<std::string> jobs = alpha_.jobs(1);
  ASSERT_EQ(jobs.size(), 1u) << server_.log();
  EXPECT_EQ(jobs[0], text_lines(3));
}

// The report on a PDF printer: one page, kept for a look when VELDORAX_KEEP_PDF names a
// folder. The rules and the box are drawn as lines: their rows of the page's picture hold
// dark runs across most of the text's width, which glyphs of letters never give.
TEST_F(PrintServerRun, ThePdfOfTheReportIsOnePageWithTheBoxDrawn) {
  for (const char* tool : {"/usr/bin/pdfinfo", "/usr/bin/pdftoppm"}) {
    if (::access(tool, X_OK) != 0) GTEST_SKIP() << tool << " is not installed (poppler-utils)";
  }
  if (!fs::exists(print_server::kPdfPpd)) {
    GTEST_SKIP() << "no PDF printer description (package cups-filters)";
  }
  const fs::path pdf = server_.dir() / "report.pdf";
  std::string why;
  ASSERT_TRUE(server_.add_pdf_queue("paper", pdf, &why)) << why;
  const Outcome r = run("CALLS.LOG\nLPT1:\n");
  EXPECT_EQ(r.screen.find(" at address "), std::string::npos) << r.screen;
  ASSERT_TRUE(server_.wait_until_idle()) << server_.log();
  const print_server::ToolResult info = print_server::run_tool({"/usr/bin/pdfinfo", pdf}, {});
  ASSERT_EQ(info.status, 0) << info.output << server_.log();
  EXPECT_NE(info.output.find("\nPages:           1\n"), std::string::npos) << info.output;
  if (const char* keep = std::getenv("VELDORAX_KEEP_PDF"); keep != nullptr) {
    fs::copy_file(pdf, fs::path(keep) / "report.pdf", fs::copy_options::overwrite_existing);
  }

  // The page in grey at 72 dots per inch, as a PGM picture (header, then a byte per dot).
  const fs::path picture = server_.dir() / "page";
  ASSERT_EQ(print_server::run_tool({"/usr/bin/pdftoppm", "-gray", "-r", "72", "-singlefile",
                                    pdf.string(), picture.string()},
                                   {})
                .status,
            0);
  const std::string pgm = vx::read_file(picture.string() + ".pgm");
  int width = 0, height = 0, max = 0, used = 0;
  ASSERT_EQ(std::sscanf(pgm.c_str(), "P5 %d %d %d%n", &width, &height, &max, &used), 3);
  const std::size_t start = static_cast<std::size_t>(used) + 1;
  ASSERT_EQ(pgm.size(), start + static_cast<std::size_t>(width) * height);
  // The rows whose longest dark run is over half the page's width, counted in groups of
  // neighbouring rows: the two rules and the three box rules make five.
  int groups = 0;
  bool in_group = false;
  for (int y = 0; y < height; ++y) {
    int run = 0, longest = 0;
    for (int x = 0; x < width; ++x) {
      const auto dot =
          static_cast<unsigned char>(pgm[start + static_cast<std::size_t>(y) * width + x]);
      run = dot < max / 2 ? run + 1 : 0;
      longest = std::max(longest, run);
    }
    const bool long_run = longest > width / 2;
    if (long_run && !in_group) ++groups;
    in_group = long_run;
  }
  EXPECT_EQ(groups, 5);
}

// The report on PDF printers with A4 and with Letter paper: one page each, every line of the
// report whole on a line of the page's text, the box's lines one under the other. The pages
// are kept for a look when VELDORAX_KEEP_PDF names a folder.
TEST_F(PrintServerRun, TheReportFitsA4AndLetterOnOnePage) {
  for (const char* tool : {"/usr/bin/pdfinfo", "/usr/bin/pdftotext"}) {
    if (::access(tool, X_OK) != 0) GTEST_SKIP() << tool << " is not installed (poppler-utils)";
  }
  if (!fs::exists(print_server::kPdfPpd)) {
    GTEST_SKIP() << "no PDF printer description (package cups-filters)";
  }
  for (const std::string paper : {"Letter", "A4"}) {
    SCOPED_TRACE(paper);
    const fs::path pdf = server_.dir() / (paper + ".pdf");
    std::string why;
    ASSERT_TRUE(server_.add_pdf_queue(paper, pdf, &why)) << why;
    ASSERT_TRUE(server_.set_paper(paper, paper));
    ASSERT_TRUE(server_.set_default(paper));
    const Outcome r = run("CALLS.LOG\nLPT1:\n");
    EXPECT_EQ(r.screen.find(" at address "), std::string::npos) << r.screen;
    ASSERT_TRUE(server_.wait_until_idle()) << server_.log();
    for (int i = 0; i < 500 && !fs::exists(pdf); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    const print_server::ToolResult info = print_server::run_tool({"/usr/bin/pdfinfo", pdf}, {});
    ASSERT_EQ(info.status, 0) << info.output << server_.log();
    EXPECT_NE(info.output.find("\nPages:           1\n"), std::string::npos) << info.output;
    if (const char* keep = std::getenv("VELDORAX_KEEP_PDF"); keep != nullptr) {
      fs::copy_file(pdf, fs::path(keep) / pdf.filename(), fs::copy_options::overwrite_existing);
    }

    // The page's text: its font maps no glyph back to its character, so the lines are told
    // by their lengths in characters, without the margin and the blanks at their ends.
    const fs::path text = server_.dir() / (paper + ".txt");
    ASSERT_EQ(
        print_server::run_tool({"/usr/bin/pdftotext", "-layout", pdf.string(), text.string()}, {})
            .status,
        0);
    const auto length = [](std::string line) {
      line.erase(line.find_last_not_of(" \x03") + 1);  // the page's blank is 0x03
      line.erase(0, line.find_first_not_of(" \f\x03"));
      return std::count_if(line.begin(), line.end(), [](char c) { return (c & 0xC0) != 0x80; });
    };
    std::vector<long> lines;
    std::istringstream in(print_server::read_file(text));
    for (std::string line; std::getline(in, line);) {
      if (length(line) > 0) lines.push_back(length(line));
    }
    std::vector<long> expected;
    for (const std::string& line : kSampleLines) {
      if (length(line) > 0) expected.push_back(length(line));
    }
    // A wrapped line would add a line; a cut one would be shorter. (A few glyphs of the
    // page's font read back as controls that the text drops: within one character.)
    ASSERT_EQ(lines.size(), expected.size()) << "a line wrapped";
    for (std::size_t i = 0; i < lines.size(); ++i) {
      EXPECT_NEAR(lines[i], expected[i], 1) << "line " << i + 1 << " was cut";
    }
    // The rules and the box: whole, and one under the other.
    for (const std::size_t i : {1, 5, 6, 7, 8, 9, 10, 11}) EXPECT_EQ(lines[i], expected[i]);
  }
}

// A long report on a PDF printer: its text is set at 12 characters and 7.2 lines to the
// inch, so its lines stand 10 points apart and its characters 6 points wide (72 points to the
// inch), and it runs on over more than one page.
TEST_F(PrintServerRun, TheTextIsTwelveCharactersAndSevenPointTwoLinesToTheInch) {
  for (const char* tool : {"/usr/bin/pdfinfo", "/usr/bin/pdftotext"}) {
    if (::access(tool, X_OK) != 0) GTEST_SKIP() << tool << " is not installed (poppler-utils)";
  }
  if (!fs::exists(print_server::kPdfPpd)) {
    GTEST_SKIP() << "no PDF printer description (package cups-filters)";
  }
  std::string log = "19:40:51  04-15-91  Log opened by the dialer\r\n";
  for (int i = 0; i < 120; ++i) {
    log +=
        "19:42:07  04-15-91  Connected 2400    THE EXAMPLE BOARD\r\n"
        "19:42:07  04-15-91  Phone number      1-555-555-0199\r\n"
        "19:57:07  04-15-91  Elapsed time online 00:15:00\r\n";
  }
  std::ofstream(dir_ / "LONG.LOG", std::ios::binary) << log;
  const fs::path pdf = server_.dir() / "long.pdf";
  std::string why;
  ASSERT_TRUE(server_.add_pdf_queue("paper", pdf, &why)) << why;
  ASSERT_TRUE(server_.set_paper("paper", "Letter"));
  const Outcome r = run("LONG.LOG\nLPT1:\n");
  EXPECT_EQ(r.screen.find(" at address "), std::string::npos) << r.screen;
  ASSERT_TRUE(server_.wait_until_idle()) << server_.log();
  ASSERT_TRUE(vx::wait_until([&] { return fs::exists(pdf); }));
  const print_server::ToolResult info = print_server::run_tool({"/usr/bin/pdfinfo", pdf}, {});
  ASSERT_EQ(info.status, 0) << info.output << server_.log();
  EXPECT_EQ(info.output.find("\nPages:           1\n"), std::string::npos) << info.output;

  // The first page's words and their boxes, in points.
  const fs::path boxes = server_.dir() / "long.html";
  ASSERT_EQ(
      print_server::run_tool(
          {"/usr/bin/pdftotext", "-bbox", "-f", "1", "-l", "1", pdf.string(), boxes.string()}, {})
          .status,
      0);
  const std::string html = vx::read_file(boxes);
  std::vector<double> baselines;
  std::vector<double> widths;  // per character, of the words of five or more
  for (std::size_t at = 0; (at = html.find("<word ", at)) != std::string::npos; ++at) {
    double x_min = 0, y_min = 0, x_max = 0, y_max = 0;
    if (std::sscanf(html.c_str() + at, "<word xMin=\"%lf\" yMin=\"%lf\" xMax=\"%lf\" yMax=\"%lf\"",
                    &x_min, &y_min, &x_max, &y_max) != 4) {
      continue;
    }
    baselines.push_back(y_max);
    // The word's characters: its glyphs do not map back to them, but each is one character
    // of UTF-8 or one entity (&amp; and the like).
    std::size_t characters = 0;
    for (std::size_t i = html.find('>', at) + 1; i < html.size() && html[i] != '<'; ++i) {
      if (html[i] == '&') i = html.find(';', i);
      characters += (html[i] & 0xC0) != 0x80;
    }
    if (characters >= 5) widths.push_back((x_max - x_min) / static_cast<double>(characters));
  }
  std::sort(baselines.begin(), baselines.end());
  baselines.erase(std::unique(baselines.begin(), baselines.end(),
                              [](double a, double b) { return b - a < 0.5; }),
                  baselines.end());
  ASSERT_GT(baselines.size(), 60u) << "the first page is not full";
  // Neighbouring lines stand one pitch apart; a blank line between makes two.
  int pitched = 0;
  for (std::size_t i = 1; i < baselines.size(); ++i) {
    const double gap = baselines[i] - baselines[i - 1];
    pitched += std::abs(gap - 10.0) < 0.2;
  }
  EXPECT_GT(pitched, static_cast<int>(baselines.size() * 3 / 4))
      << "the lines do not stand 10 points apart";
  ASSERT_FALSE(widths.empty());
  const auto off = std::count_if(widths.begin(), widths.end(),
                                 [](double width) { return std::abs(width - 6.0) > 0.2; });
  EXPECT_EQ(off, 0) << "characters not 6 points wide, as " << widths[0];
}

// LPDEST naming no queue: LPT1: is "Device unavailable", as the print command refuses it,
// and LPT2: is the first queue in name order, not the server's default.
TEST_F(PrintServerRun, LpdestNamingNoQueueLeavesPrinterOneUnavailable) {
  add_socket_queues();
  ASSERT_TRUE(server_.set_default("beta"));
  std::vector<std::string> environment = server_.client_environment();
  environment.push_back("LPDEST=nosuch");
  Outcome r = run("CALLS.LOG\nLPT1:\n", environment);
  EXPECT_TRUE(reports(r, "Device unavailable")) << r.screen;
  r = run("CALLS.LOG\nLPT2:\n", environment);
  EXPECT_EQ(r.screen.find(" at address "), std::string::npos) << r.screen;
  EXPECT_EQ(alpha_.jobs(1), std::vector<std::string>{text_lines(kSampleLines.size())});
  EXPECT_TRUE(beta_.jobs(1, 500).empty()) << "the server's default printed";
}

}  // namespace
