// The layer's C entry points over one layer object per process. The object goes away with the
// library at exit, which closes the messaging as npreMsg_Close does.
#include "npre_abi.h"
#include "npre_handler_registry.h"
#include "npre_memory.h"
#include "npre_receiver.h"
#include "npre_resource_list.h"

namespace {

struct TNpreLayer {
    TNpreMemory Memory;
    TNpreHandlerRegistry Handlers;
    TNpreResourceList Resources;
    // Last: its thread stops before the rest goes away.
    TNpreReceiver Receiver{Handlers, Memory};
};

TNpreLayer Layer;

}  // namespace

extern "C" {

int32_t npreMsg_Open(int32_t, const char16_t* group, int32_t port, int32_t) {
    return Layer.Receiver.Open(group, port);
}

int32_t npreMsg_AddMsgHandler(int32_t command, NpreMsgHandlerProc handler) {
    return Layer.Handlers.Add(command, handler);
}

int32_t npreMsg_AddResource(const char16_t* name) {
    return Layer.Resources.Add(name);
}

const NpreResourceEntry* npreMsg_GrabMasterResource(void) {
    return Layer.Resources.Grab();
}

int32_t npreMsg_ReleaseMasterResource(void) {
    return Layer.Resources.Release();
}

int32_t npreMsg_DelResource(const char16_t* name, int32_t) {
    return Layer.Resources.Delete(name);
}

int32_t npreMsg_RemMsgHandler(int32_t command) {
    return Layer.Handlers.Remove(command);
}

#ifndef NPRE_LEAVE_OUT_QUERY_RESOURCE
int32_t npreMsg_QueryResource(const char16_t* name) {
    return Layer.Resources.Query(name);
}
#endif

int32_t npreMsg_Close(void) {
    return Layer.Receiver.Close();
}

int32_t npreMemoryOpen(void) {
    return 0;
}

void* npreAllocateMemory(int32_t size, const char16_t*, int32_t) {
    return Layer.Memory.Allocate(size);
}

int32_t npreMemoryClose(void) {
    Layer.Memory.Close();
    return 0;
}

void npreMemoryFailAllocation(int32_t nth) {
    Layer.Memory.FailAllocation(nth);
}

}  // extern "C"
