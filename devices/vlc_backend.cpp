/*
 * Keeps one settable factory in a function-local static; VlcBackendFactory returns it when
 * non-empty, otherwise a fixed factory making TLibVlcBackend.
 */
#include "vlc_backend.h"

#include <utility>

#include "libvlc_backend.h"

namespace {

TVlcBackendFactory& FactorySet() {
    static TVlcBackendFactory factory;
    return factory;
}

}  // namespace

const TVlcBackendFactory& VlcBackendFactory() {
    static const TVlcBackendFactory systemLibVlc = [] {
        return std::unique_ptr<TVlcBackend>(std::make_unique<TLibVlcBackend>());
    };
    return FactorySet() ? FactorySet() : systemLibVlc;
}

void SetVlcBackendFactory(TVlcBackendFactory factory) {
    FactorySet() = std::move(factory);
}
