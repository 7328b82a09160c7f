/* The register messaging layer's binary interface, as the display calls it: one shared library
 * that holds the messaging entry points and the memory entry points. Texts are zero-terminated
 * UTF-16; results are 32-bit. */
#pragma once

#include <stddef.h>
#include <stdint.h>

#ifndef __cplusplus
#include <uchar.h>
#endif

#ifdef __cplusplus
extern "C" {
#endif

#define NPRE_API __attribute__((visibility("default")))

/* Number of UTF-16 units of a resource name; a shorter name ends with a zero unit. */
#define NPRE_RESOURCE_LENGTH 8

/* Values of Msg_Kind. */
#define NPRE_KIND_REQUEST 0
#define NPRE_KIND_RESPONSE 1

/* A message as the layer hands it to a handler, and the response a handler returns. The payload
 * address takes the pointer's size, so the record is 40 bytes on 64-bit systems. */
typedef struct NpreMsgRecord {
    char16_t Msg_Resource[NPRE_RESOURCE_LENGTH];
    uint16_t Msg_Command;
    /* The layer's own: request or response. Handlers neither read nor write it. */
    uint16_t Msg_Kind;
    int32_t Msg_Parameters;
    int32_t Msg_Reserved;
    uint32_t Msg_PayloadLength;
    const char* Msg_pPayload;
} NpreMsgRecord;

/* Called on the layer's thread with a request; returns a response record allocated with
 * npreAllocateMemory, or null for no answer. The second argument carries nothing. */
typedef NpreMsgRecord* (*NpreMsgHandlerProc)(NpreMsgRecord* message, void* unused);

/* One entry of the list of registered resources: the next entry's address (null at the end),
 * followed directly by the zero-terminated name (see NpreResourceName). */
typedef struct NpreResourceEntry {
    const struct NpreResourceEntry* Next;
} NpreResourceEntry;

static inline const char16_t* NpreResourceName(const NpreResourceEntry* entry) {
    return (const char16_t*)(entry + 1);
}

/* Messaging. Error results are errno values. */
typedef int32_t (*npreMsg_OpenProc)(int32_t reserved, const char16_t* group, int32_t port,
                                    int32_t mode);
typedef int32_t (*npreMsg_AddMsgHandlerProc)(int32_t command, NpreMsgHandlerProc handler);
typedef int32_t (*npreMsg_AddResourceProc)(const char16_t* name);
typedef const NpreResourceEntry* (*npreMsg_GrabMasterResourceProc)(void);
typedef int32_t (*npreMsg_ReleaseMasterResourceProc)(void);
typedef int32_t (*npreMsg_DelResourceProc)(const char16_t* name, int32_t mode);
typedef int32_t (*npreMsg_RemMsgHandlerProc)(int32_t command);
typedef int32_t (*npreMsg_QueryResourceProc)(const char16_t* name);
typedef int32_t (*npreMsg_CloseProc)(void);

/* Memory: blocks that the layer owns. */
typedef int32_t (*npreMemoryOpenProc)(void);
typedef void* (*npreAllocateMemoryProc)(int32_t size, const char16_t* tag, int32_t number);
typedef int32_t (*npreMemoryCloseProc)(void);

NPRE_API int32_t npreMsg_Open(int32_t reserved, const char16_t* group, int32_t port, int32_t mode);
NPRE_API int32_t npreMsg_AddMsgHandler(int32_t command, NpreMsgHandlerProc handler);
NPRE_API int32_t npreMsg_AddResource(const char16_t* name);
NPRE_API const NpreResourceEntry* npreMsg_GrabMasterResource(void);
NPRE_API int32_t npreMsg_ReleaseMasterResource(void);
NPRE_API int32_t npreMsg_DelResource(const char16_t* name, int32_t mode);
NPRE_API int32_t npreMsg_RemMsgHandler(int32_t command);
NPRE_API int32_t npreMsg_QueryResource(const char16_t* name);
NPRE_API int32_t npreMsg_Close(void);

NPRE_API int32_t npreMemoryOpen(void);
NPRE_API void* npreAllocateMemory(int32_t size, const char16_t* tag, int32_t number);
NPRE_API int32_t npreMemoryClose(void);

/* For tests: the allocation that many calls from now (1: the next) gives null; 0 turns it off. */
NPRE_API void npreMemoryFailAllocation(int32_t nth);

#ifdef __cplusplus
}

static_assert(offsetof(NpreMsgRecord, Msg_Command) == 16);
static_assert(offsetof(NpreMsgRecord, Msg_Parameters) == 20);
static_assert(offsetof(NpreMsgRecord, Msg_PayloadLength) == 28);
static_assert(offsetof(NpreMsgRecord, Msg_pPayload) == 32);
#endif
