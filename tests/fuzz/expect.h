#pragma once
// What a fuzz target asserts: a broken expectation aborts, so that libFuzzer
// and the replay driver both report it as a crash with the input kept.

#include <cstdio>
#include <cstdlib>

#define FUZZ_EXPECT(condition)                                                                   \
    do {                                                                                         \
        if (!(condition)) {                                                                      \
            std::fprintf(stderr, "%s:%d: expected %s\n", __FILE__, __LINE__, #condition);        \
            std::abort();                                                                        \
        }                                                                                        \
    } while (false)
