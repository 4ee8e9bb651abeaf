// What a fuzz target does when a rule of the program is broken: names the rule on
// stderr and aborts, so that libFuzzer keeps the input as a crash.
#pragma once

#include <cstdio>
#include <cstdlib>

#define FUZZ_CHECK(condition, rule)                                                   \
  do {                                                                                \
    if (!(condition)) {                                                               \
      std::fprintf(stderr, "rule broken at %s:%d: %s\n", __FILE__, __LINE__, (rule)); \
      std::abort();                                                                   \
    }                                                                                 \
  } while (false)
