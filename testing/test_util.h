// Shared helpers for the tests: the failure check, and whole files read and written.
#ifndef VELDORAX_TESTING_TEST_UTIL_H_
#define VELDORAX_TESTING_TEST_UTIL_H_

#include <gtest/gtest.h>

#include "console_layer/failure/failure.h"
#include "testing/file_bytes.h"

// Runs the statement and expects it to raise the failure `expected_number`.
#define EXPECT_FAILURE(statement, expected_number)                               \
  do {                                                                           \
    try {                                                                        \
      statement;                                                                 \
      ADD_FAILURE() << "expected failure " << (expected_number) << ", got none"; \
    } catch (const ::vx::Failure& f) {                                           \
      EXPECT_EQ(f.number(), (expected_number)) << "from: " #statement;           \
    }                                                                            \
  } while (false)

#endif  // VELDORAX_TESTING_TEST_UTIL_H_
