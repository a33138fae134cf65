#pragma once
// Runs an action when the scope it was made in is left, by return or by an
// exception: the way to clear a flag or a pointer that a failure must not
// leave set.

#include <utility>

namespace vimbra {

template <typename Action>
class ScopeExit {
public:
    explicit ScopeExit(Action action) : m_action(std::move(action)) {}
    ~ScopeExit() { m_action(); }
    ScopeExit(const ScopeExit&) = delete;
    ScopeExit& operator=(const ScopeExit&) = delete;

private:
    Action m_action;
};

}  // namespace vimbra
