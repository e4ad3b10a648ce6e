// Shared helpers for the tests.
#ifndef VELDORAX_TESTS_TEST_UTIL_H_
#define VELDORAX_TESTS_TEST_UTIL_H_

#include <gtest/gtest.h>

#include "console_layer/failure.h"

// Runs the statement and expects it to raise the failure `number`.
#define EXPECT_FAILURE(statement, number)                                   \
  do {                                                                      \
    try {                                                                   \
      statement;                                                            \
      ADD_FAILURE() << "expected failure " << (number) << ", got none";     \
    } catch (const ::vx::Failure& f) {                                      \
      EXPECT_EQ(f.number(), (number)) << "from: " #statement;               \
    }                                                                       \
  } while (false)

#endif  // VELDORAX_TESTS_TEST_UTIL_H_
