// A table of open files with none open, for the tests that build a run around a console alone:
// an open or a read of a file fails as for a number not open, and the closes are counted.
#ifndef VELDORAX_TESTING_NO_FILES_H_
#define VELDORAX_TESTING_NO_FILES_H_

#include "console_layer/face/layer.h"
#include "console_layer/failure/failure.h"

namespace vx {

class NoFiles : public OpenFiles {
 public:
  void open_for_input(const Text&, int) override { raise_failure(failure::kFileNotFound); }
  void open_for_output(const Text&, int) override { raise_failure(failure::kDeviceUnavailable); }
  bool at_end(int) override { return true; }
  TextView read_line(int) override { raise_failure(failure::kBadFileNameOrNumber); }
  void list_directory(const Text&) override {}
  OutputChannel& output_channel(int) override { raise_failure(failure::kBadFileNameOrNumber); }
  void close_all() override { ++closes; }

  int closes = 0;
};

}  // namespace vx

#endif  // VELDORAX_TESTING_NO_FILES_H_
