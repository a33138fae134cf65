#pragma once

#include <functional>

#include "engine/failure.h"

namespace vimbra::test {

// The number of the failure `action` raises, or 0 when it raises none.
inline int failure_number(const std::function<void()>& action) {
    try {
        action();
    } catch (const Failure& failure) {
        return failure.number();
    }
    return 0;
}

}  // namespace vimbra::test
