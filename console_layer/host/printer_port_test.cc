#include "console_layer/host/printer_port.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vx {
namespace {

TEST(PrinterPortTest, MissingPrinterPathsAreUnavailable) {
  DevicePrinters printers(DevicePrinters::Paths{
      std::vector<std::string>{"/nonexistent/lp0", "/also/missing"},
      std::vector<std::string>{"/etc/hostname"},  // exists, but no character device
      std::vector<std::string>{}});
  EXPECT_EQ(printers.open(0), nullptr);
  EXPECT_EQ(printers.open(1), nullptr);
  EXPECT_EQ(printers.open(2), nullptr);
  EXPECT_EQ(printers.open(3), nullptr);
  // A path that exists is the printer's device, even one that cannot be used.
  EXPECT_FALSE(printers.has_device(0));
  EXPECT_TRUE(printers.has_device(1));
  EXPECT_FALSE(printers.has_device(2));
  EXPECT_FALSE(printers.has_device(3));
}

}  // namespace
}  // namespace vx
