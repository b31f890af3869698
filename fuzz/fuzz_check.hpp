#pragma once
// What a harness does when a reader breaks a rule it states (a round trip that does not hold, a
// record that should have been refused): it stops the process, which the fuzzer records as a
// crash and the corpus replay as a failed test.

#include <cstdio>
#include <cstdlib>

#define FUZZ_CHECK(condition)                                                                     \
  do {                                                                                            \
    if (!(condition)) {                                                                           \
      std::fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #condition);          \
      std::abort();                                                                               \
    }                                                                                             \
  } while (false)
