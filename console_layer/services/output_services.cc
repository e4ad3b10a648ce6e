// The output services: each statement finds its channel (the screen, or a file number's for
// this statement alone), runs the channel operation, and ends the statement on that channel.
// Between statements the signals are acted on and a drawing pass of the screen may be due. A
// recorded line finds its channel once, under its first statement's line.
#include "console_layer/console/run.h"
#include "console_layer/face/layer.h"
#include "console_layer/services/services.h"
#include "console_layer/text/digit_field.h"

namespace vx {
namespace {

// The channel of the statement; for a file number, found under the statement's line.
OutputChannel& channel_of(Channel to) {
  if (to.is_screen()) return console_services().screen_channel();
  return open_files().output_channel(to.file_number());
}

template <typename Write>
void statement(OutputChannel& channel, Write write) {
  write(channel);
  channel.end_statement();
  between_statements();
}

// The statements one by one, each under its caller's line. Out of line, so that the step of a
// plain line keeps no registers for it.
[[gnu::noinline]] void recorded_statements(OutputChannel& channel, const PlainLine& line) {
  for (int k = 0; k < line.statements(); ++k) {
    const SiteScope::Replace site(line.statement_line(k));
    line.write_statement(channel, k);
    channel.end_statement();
    between_statements();
  }
}

}  // namespace

void put_recorded_line(Channel to, const PlainLine& line) {
  if (line.statements() == 0) return;
  // The file number is checked under the first statement's line, as that statement would.
  const SiteScope scope(CallSite(line.statement_line(0)));
  OutputChannel& channel = channel_of(to);
  // The line in one step when it may, else its statements.
  if (line.write_on(channel)) {
    between_statements();
    return;
  }
  recorded_statements(channel, line);
}

void put_text(Channel to, const Text& text, CallSite site) {
  const SiteScope scope(site);
  statement(channel_of(to), [&](OutputChannel& c) { put_text(c, text); });
}

void put_line(Channel to, const Text& text, CallSite site) {
  const SiteScope scope(site);
  statement(channel_of(to), [&](OutputChannel& c) { put_line(c, text); });
}

void tab_to(Channel to, int column, CallSite site) {
  const SiteScope scope(site);
  statement(channel_of(to), [&](OutputChannel& c) { tab_to(c, column); });
}

void put_using_line(Channel to, const Text& format, std::span<const float> values, CallSite site) {
  const SiteScope scope(site);
  statement(channel_of(to), [&](OutputChannel& c) { put_using_line(c, format, values); });
}

void put_recorded_line(const PlainLine& line) { put_recorded_line(Channel::screen(), line); }
void put_recorded_line(const PlainLine& line, int file_number) {
  put_recorded_line(Channel::file(file_number), line);
}
void put_text(const Text& text, CallSite site) { put_text(Channel::screen(), text, site); }
void put_text(const Text& text, int file_number, CallSite site) {
  put_text(Channel::file(file_number), text, site);
}
void put_line(const Text& text, CallSite site) { put_line(Channel::screen(), text, site); }
void put_line(const Text& text, int file_number, CallSite site) {
  put_line(Channel::file(file_number), text, site);
}
void tab_to(int column, CallSite site) { tab_to(Channel::screen(), column, site); }
void tab_to(int column, int file_number, CallSite site) {
  tab_to(Channel::file(file_number), column, site);
}
void put_using_line(const Text& format, std::span<const float> values, CallSite site) {
  put_using_line(Channel::screen(), format, values, site);
}
void put_using_line(int file_number, const Text& format, std::span<const float> values,
                    CallSite site) {
  put_using_line(Channel::file(file_number), format, values, site);
}

}  // namespace vx
