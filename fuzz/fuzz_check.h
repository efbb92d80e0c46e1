// Invariant checks shared by the fuzz targets: a broken invariant stops the
// process at once, so that both libFuzzer and the corpus replay report it.
#ifndef TOLLIVAN_FUZZ_FUZZ_CHECK_H
#define TOLLIVAN_FUZZ_FUZZ_CHECK_H

#include <cstdio>
#include <cstdlib>

#define FUZZ_CHECK(condition)                                                          \
    do {                                                                               \
        if (!(condition)) {                                                            \
            std::fprintf(stderr, "%s:%d: invariant broken: %s\n", __FILE__, __LINE__, \
                         #condition);                                                  \
            std::abort();                                                              \
        }                                                                              \
    } while (0)

#endif
