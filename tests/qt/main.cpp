// The Qt host tests run against real widgets on the offscreen platform.

#include <gtest/gtest.h>

#include <QApplication>
#include <chrono>
#include <cstdlib>

#include "decoding/picture_prefetch.h"

int main(int argc, char** argv) {
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
#if defined(__SANITIZE_THREAD__)
    // Each of Qt's pooled threads runs a GLib event loop, and GLib's slice
    // allocator passes its chunks between threads behind a lock
    // ThreadSanitizer cannot see: one pool thread's free of a chunk another
    // allocated reads as a race. GLib's plain malloc mode has no such chunks.
    // Set before Qt makes its first event loop, when GLib reads it.
    ::setenv("G_SLICE", "always-malloc", 0);
#endif
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    int result = RUN_ALL_TESTS();
    // The decode-ahead's workers end on their own once told to stop; none
    // may outlive the application.
    if (!vimbra::PicturePrefetch::wait_for_workers(std::chrono::seconds(30))) return 3;
    return result;
}
