// Micro-benchmarks of the text operations and number conversions that run on every log line
// (find_text, mid_text, text_value, number_text) and of the digit-field line of each call.
#include <benchmark/benchmark.h>

#include <array>
#include <cstdint>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "console_layer/face/output_channel.h"
#include "console_layer/text/digit_field.h"
#include "console_layer/text/marker_search.h"
#include "console_layer/text/number_text.h"
#include "console_layer/text/text.h"
#include "console_layer/text/text_value.h"

namespace {

const vx::Text kLogLine(
    "17:42:03  12-23-91  Connected to     THE SOUTHERN CROSS BBS          2400 baud");
const vx::Text kElapsedLine(
    "17:49:55  12-23-91  Elapsed time     0:07:52                         ");

// The match starts at byte 21, right after the time and date, so the rest of the line need not be
// searched.
void BM_FindTextHit(benchmark::State& state) {
  const vx::Text marker("Connected");
  for (auto _ : state) benchmark::DoNotOptimize(vx::find_text(kLogLine, marker));
}
BENCHMARK(BM_FindTextHit);

// The line has no capital P, so not even the first byte of the marker matches anywhere.
void BM_FindTextMiss(benchmark::State& state) {
  const vx::Text marker("Phone");
  for (auto _ : state) benchmark::DoNotOptimize(vx::find_text(kLogLine, marker));
}
BENCHMARK(BM_FindTextMiss);

void BM_MidTextShort(benchmark::State& state) {
  // Counting from 1, bytes 11 to 18 are the date, 12-23-91.
  for (auto _ : state) benchmark::DoNotOptimize(vx::mid_text(kLogLine, 11, 8));
}
BENCHMARK(BM_MidTextShort);

void BM_MidTextToEnd(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(vx::mid_text(kLogLine, 39));
}
BENCHMARK(BM_MidTextToEnd);

void BM_TextValueMinutes(benchmark::State& state) {
  // Cut out before the loop, so that only the conversion is timed.
  const vx::Text field = vx::mid_text(kElapsedLine, 39, 3);
  for (auto _ : state) benchmark::DoNotOptimize(vx::text_value(field));
}
BENCHMARK(BM_TextValueMinutes);

void BM_TextValueLong(benchmark::State& state) {
  // Sign, point, exponent and 20 digits, more than a double can hold.
  const vx::Text text("-12345.678901234567890E-12");
  for (auto _ : state) benchmark::DoNotOptimize(vx::text_value(text));
}
BENCHMARK(BM_TextValueLong);

void BM_NumberTextSmallWhole(benchmark::State& state) {
  double x = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(vx::number_text(x));
    // Cycles through 0 to 999, so the numbers have one to three digits.
    x = x >= 999 ? 0 : x + 1;
  }
}
BENCHMARK(BM_NumberTextSmallWhole);

void BM_NumberTextFraction(benchmark::State& state) {
  // One third has no finite decimal form, unlike the whole numbers above.
  for (auto _ : state) benchmark::DoNotOptimize(vx::number_text(1.0 / 3.0));
}
BENCHMARK(BM_NumberTextFraction);

void BM_PutUsingLineCharge(benchmark::State& state) {
  vx::MemoryChannel channel;
  const vx::Text format("###.##");
  const std::array<float, 1> charge = {0.88f};
  for (auto _ : state) {
    vx::put_using_line(channel, format, charge);
    // Inside the loop, so emptying the channel is part of the time measured.
    channel.clear();
  }
}
BENCHMARK(BM_PutUsingLineCharge);

void BM_PutUsingLineSummary(benchmark::State& state) {
  vx::MemoryChannel channel;
  // Seven fields for the seven figures below. A hex escape takes in every hex digit after it, so a
  // \xB3 must be followed by a space or the end of the string.
  const vx::Text format(
      "\xB3 ####### \xB3 ####.## \xB3 ####### \xB3 ####.## \xB3 ####### \xB3 ####.## \xB3 "
      "###########.## \xB3");
  const std::array<float, 7> figures = {1234, 20.5f, 77, 4.25f, 17, 1.87f, 16.64f};
  for (auto _ : state) {
    vx::put_using_line(channel, format, figures);
    channel.clear();
  }
}
BENCHMARK(BM_PutUsingLineSummary);

void BM_CopyLogLine(benchmark::State& state) {
  for (auto _ : state) {
    // The copy dies at the end of each round, so its destruction is timed too.
    vx::Text copy = kLogLine;
    benchmark::DoNotOptimize(copy);
  }
}
BENCHMARK(BM_CopyLogLine);

void BM_ConcatenateChain(benchmark::State& state) {
  const vx::Text a("Connected to "), b("THE SOUTHERN CROSS BBS"), c(" at 2400");
  // Two joins a round: a + b makes a temporary of 35 bytes, and adding c gives 43.
  for (auto _ : state) benchmark::DoNotOptimize(a + b + c);
}
BENCHMARK(BM_ConcatenateChain);

// The search for the elapsed field of an elapsed line, a search text written in the call.
void BM_FindTextElapsedField(benchmark::State& state) {
  const vx::Text line("09:11:32  01-01-91  Elapsed time online 00:51:13");
  for (auto _ : state) benchmark::DoNotOptimize(vx::find_text(line, "ne "));
}
BENCHMARK(BM_FindTextElapsedField);

// The minutes text of a call: the last three bytes of a blank and a count's text.
void BM_MinutesTextOfACount(benchmark::State& state) {
  vx::Text minutes;
  double count = 1;
  for (auto _ : state) {
    minutes = vx::right_text(" " + vx::number_text(count), 3);
    benchmark::DoNotOptimize(minutes);
    count = count >= 120 ? 1 : count + 1;
  }
}
BENCHMARK(BM_MinutesTextOfACount);

// The four markers looked for in the lines of a call, one line after the other.
void BM_MarkersOfACall(benchmark::State& state) {
  static constexpr std::string_view kMarkers[] = {"Connected", "MANUAL", "Phone", "Elapsed"};
  const vx::Text lines[] = {
      vx::Text("08:20:19  01-01-91  Connected to      THE LONG DISTANCE CLUB"),
      vx::Text("08:20:19  01-01-91  Phone number      1-221-408-1013"),
      vx::Text("09:11:32  01-01-91  Elapsed time online 00:51:13"),
  };
  for (auto _ : state) {
    for (const vx::Text& line : lines) benchmark::DoNotOptimize(vx::texts_found(line, kMarkers));
  }
}
BENCHMARK(BM_MarkersOfACall);

// The four markers looked for in the lines of 3,000 calls whose names and numbers vary, as a
// log's do: too many lines for the processor to learn where their false starts fall (on 300
// calls it learns them, and the search that looks at more starts looks faster).
void BM_MarkersOfManyCalls(benchmark::State& state) {
  static constexpr std::string_view kMarkers[] = {"Connected", "MANUAL", "Phone", "Elapsed"};
  static constexpr const char* kNames[] = {
      "NIGHT OWL BBS",   "Midwest Data Depot", "NORTHERN RELAY", "The Phoenix Exchange",
      "Cedar Point BBS", "EAST COAST ECHO",    "Prairie Mail",   "Maple Leaf Connection",
      "COMPUTER CELLAR", "Electric Penguin",   "MoonBase Alpha", "Pacific Coast Express"};
  std::vector<vx::Text> lines;
  std::uint32_t random = 7;
  const auto next = [&random] { return random = random * 1103515245u + 12345u; };
  for (int call = 0; call < 3000; ++call) {
    const std::string name = kNames[(next() >> 16) % std::size(kNames)];
    lines.emplace_back("08:20:19  01-01-91  Connected to      " + name);
    lines.emplace_back("08:20:19  01-01-91  Phone number      1-" +
                       std::to_string(200 + (next() >> 16) % 700) + "-408-1013");
    lines.emplace_back("09:11:32  01-01-91  Elapsed time online 00:" +
                       std::to_string(10 + (next() >> 16) % 50) + ":13");
  }
  for (auto _ : state) {
    for (const vx::Text& line : lines) benchmark::DoNotOptimize(vx::texts_found(line, kMarkers));
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(lines.size()));
}
BENCHMARK(BM_MarkersOfManyCalls);

}  // namespace
