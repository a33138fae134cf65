/*
 * Keeps one watcher per thread and hands it each decode step reported on that thread.
 */
#include "decoding/decode_watch.h"

#include <utility>

namespace vimbra {
namespace {

// Thread-local, so a thread's steps reach only the watcher that thread set.
thread_local DecodeWatcher watcher;

}  // namespace

void watch_decodes(DecodeWatcher new_watcher) { watcher = std::move(new_watcher); }

void decode_step(DecodeStep step) {
    if (watcher) watcher(step);
}

}  // namespace vimbra
