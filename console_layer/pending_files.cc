// Stand-ins for the file services, so that the program and its tests link until the table
// of open files is written. Each raises failure 5 ("Illegal function call").
#include "console_layer/services.h"

namespace vx {

void list_directory(const Text&, CallSite site) {
  const SiteScope scope(site);
  raise_failure(failure::kIllegalFunctionCall);
}
void open_for_input(const Text&, int, CallSite site) {
  const SiteScope scope(site);
  raise_failure(failure::kIllegalFunctionCall);
}
void open_for_output(const Text&, int, CallSite site) {
  const SiteScope scope(site);
  raise_failure(failure::kIllegalFunctionCall);
}
int at_end(int, CallSite site) {
  const SiteScope scope(site);
  raise_failure(failure::kIllegalFunctionCall);
}
Text read_line(int, CallSite site) {
  const SiteScope scope(site);
  raise_failure(failure::kIllegalFunctionCall);
}
void close_all(CallSite site) {
  const SiteScope scope(site);
  raise_failure(failure::kIllegalFunctionCall);
}
void end_program(CallSite site) {
  const SiteScope scope(site);
  throw ProgramEnd{};
}

}  // namespace vx
