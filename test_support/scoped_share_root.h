#pragma once

#include <string>
#include <utility>

#include "net_utils.h"

namespace pelk_test {

// Puts another share root in place for the life of this object.
class TScopedShareRoot {
  public:
    explicit TScopedShareRoot(std::string root) : FPrevious(ShareRoot()) {
        SetShareRoot(std::move(root));
    }
    ~TScopedShareRoot() { SetShareRoot(FPrevious); }
    TScopedShareRoot(const TScopedShareRoot&) = delete;
    TScopedShareRoot& operator=(const TScopedShareRoot&) = delete;

  private:
    std::string FPrevious;
};

}  // namespace pelk_test
