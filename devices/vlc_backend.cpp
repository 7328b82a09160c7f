#include "vlc_backend.h"

#include <utility>

namespace {

TVlcBackendFactory& FactorySet() {
    static TVlcBackendFactory factory;
    return factory;
}

}  // namespace

const TVlcBackendFactory& VlcBackendFactory() {
    static const TVlcBackendFactory noBackend = [] { return std::unique_ptr<TVlcBackend>(); };
    return FactorySet() ? FactorySet() : noBackend;
}

void SetVlcBackendFactory(TVlcBackendFactory factory) {
    FactorySet() = std::move(factory);
}
