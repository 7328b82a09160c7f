#pragma once

#include <utility>

// Runs an action when the scope ends, however it ends.
template <typename TAction>
class TOnScopeExit {
  public:
    explicit TOnScopeExit(TAction action) : FAction(std::move(action)) {}
    ~TOnScopeExit() { FAction(); }
    TOnScopeExit(const TOnScopeExit&) = delete;
    TOnScopeExit& operator=(const TOnScopeExit&) = delete;

  private:
    TAction FAction;
};
