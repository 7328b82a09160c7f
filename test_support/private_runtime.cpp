/*
 * Swaps XDG_RUNTIME_DIR to a private folder for the object's lifetime, saving any earlier value
 * and restoring or unsetting it on destruction.
 */
#include "private_runtime.h"

#include <cstdlib>

namespace pelk_test {

TPrivateRuntimeFolder::TPrivateRuntimeFolder() {
    if (const char* saved = std::getenv("XDG_RUNTIME_DIR"))
        FSaved = saved;
    setenv("XDG_RUNTIME_DIR", FFolder.Path().c_str(), 1);
}

TPrivateRuntimeFolder::~TPrivateRuntimeFolder() {
    if (FSaved)
        setenv("XDG_RUNTIME_DIR", FSaved->c_str(), 1);
    else
        unsetenv("XDG_RUNTIME_DIR");
}

}  // namespace pelk_test
