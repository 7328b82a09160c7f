#include "npre_binding.h"

#include <dlfcn.h>

#include <utility>

#include "paths.h"

namespace {

// Looks the entry point up by name into target; false when the library has none.
template <class TProc>
bool Find(void* library, const char* name, TProc& target) {
    target = reinterpret_cast<TProc>(dlsym(library, name));
    return target != nullptr;
}

}  // namespace

TNpreBinding::TNpreBinding(std::string libraryPath) : FLibraryPath(std::move(libraryPath)) {
    // A bare or relative name would let the system's search path, or the current folder, pick
    // the library; only the program's own file is trusted.
    void* library = FLibraryPath.starts_with('/')
                        ? dlopen(FLibraryPath.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE)
                        : nullptr;
    if (library == nullptr)
        return;
    BindMemory(library);
    BindMessaging(library);
    if (Bound())
        npreMemoryOpen();
}

void TNpreBinding::BindMemory(void* library) {
    FMemoryBound = Find(library, "npreMemoryOpen", npreMemoryOpen) &&
                   Find(library, "npreAllocateMemory", npreAllocateMemory) &&
                   Find(library, "npreMemoryClose", npreMemoryClose);
}

void TNpreBinding::BindMessaging(void* library) {
    FMessagingBound =
        Find(library, "npreMsg_Open", npreMsg_Open) &&
        Find(library, "npreMsg_AddMsgHandler", npreMsg_AddMsgHandler) &&
        Find(library, "npreMsg_AddResource", npreMsg_AddResource) &&
        Find(library, "npreMsg_GrabMasterResource", npreMsg_GrabMasterResource) &&
        Find(library, "npreMsg_ReleaseMasterResource", npreMsg_ReleaseMasterResource) &&
        Find(library, "npreMsg_DelResource", npreMsg_DelResource) &&
        Find(library, "npreMsg_RemMsgHandler", npreMsg_RemMsgHandler) &&
        Find(library, "npreMsg_QueryResource", npreMsg_QueryResource) &&
        Find(library, "npreMsg_Close", npreMsg_Close);
}

TNpreBinding& NpreBinding() {
    static TNpreBinding binding(ProgramFolder() + NpreLibraryName);
    return binding;
}
