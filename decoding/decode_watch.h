#pragma once
// The steps of the decodes on one thread, told to whoever watches them: the
// tests cancel a decode part way through, at the row or the read they choose,
// and see how far it went on after.

#include <functional>

namespace vimbra {

enum class DecodeStep {
    row,   // a row of pixels decoded
    read,  // a piece of the file read
};

using DecodeWatcher = std::function<void(DecodeStep)>;

// Makes `watcher` (an empty one: nobody) see every step of the decodes on the
// calling thread from now on.
void watch_decodes(DecodeWatcher watcher);

// Tells the calling thread's watcher, when there is one, of a step just done.
void decode_step(DecodeStep step);

}  // namespace vimbra
