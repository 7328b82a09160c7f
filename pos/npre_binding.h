#pragma once

#include <string>

#include "npre_abi.h"

// The register messaging layer bound from one library at an absolute path, at construction:
// loaded once and never unloaded (its thread may still run the display's handler). The memory
// entry points are looked up first, then the messaging ones; each set counts as bound only when
// all of its entry points were found; callers use a set's entry points only when it is. When
// both are bound, npreMemoryOpen is called once. Nothing is logged when the library
// is missing or incomplete.
class TNpreBinding {
  public:
    explicit TNpreBinding(std::string libraryPath);
    TNpreBinding(const TNpreBinding&) = delete;
    TNpreBinding& operator=(const TNpreBinding&) = delete;

    bool MemoryBound() const { return FMemoryBound; }
    bool MessagingBound() const { return FMessagingBound; }
    bool Bound() const { return FMemoryBound && FMessagingBound; }
    const std::string& LibraryPath() const { return FLibraryPath; }

    npreMemoryOpenProc npreMemoryOpen = nullptr;
    npreAllocateMemoryProc npreAllocateMemory = nullptr;
    npreMemoryCloseProc npreMemoryClose = nullptr;

    npreMsg_OpenProc npreMsg_Open = nullptr;
    npreMsg_AddMsgHandlerProc npreMsg_AddMsgHandler = nullptr;
    npreMsg_AddResourceProc npreMsg_AddResource = nullptr;
    npreMsg_GrabMasterResourceProc npreMsg_GrabMasterResource = nullptr;
    npreMsg_ReleaseMasterResourceProc npreMsg_ReleaseMasterResource = nullptr;
    npreMsg_DelResourceProc npreMsg_DelResource = nullptr;
    npreMsg_RemMsgHandlerProc npreMsg_RemMsgHandler = nullptr;
    npreMsg_QueryResourceProc npreMsg_QueryResource = nullptr;
    npreMsg_CloseProc npreMsg_Close = nullptr;

  private:
    void BindMemory(void* library);
    void BindMessaging(void* library);

    const std::string FLibraryPath;
    bool FMemoryBound = false;
    bool FMessagingBound = false;
};

inline constexpr const char* NpreLibraryName = "libnpre.so";

// The program's binding: "libnpre.so" in the program folder as it is at the first use.
TNpreBinding& NpreBinding();
