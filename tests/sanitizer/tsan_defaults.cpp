// Linked into every test program of a ThreadSanitizer build, so that a test
// run by hand reads the same suppressions as one run by ctest, whose
// environment (TSAN_OPTIONS) also names them: one result, however it runs.

// The sanitizer runtime looks this name up; it cannot be ours to choose.
// NOLINTNEXTLINE(bugprone-reserved-identifier)
extern "C" const char* __tsan_default_options() { return VIMBRA_TSAN_OPTIONS; }
