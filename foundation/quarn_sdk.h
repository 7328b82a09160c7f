/* The binary interface between the display and the kiosk host's SDK library.
 *
 * The host library ("libQuarnSDK.so") exports two functions: QuarnSDKInterface, which gives the
 * table of the host's functions (IQuarnSDK), and QuarnSDKDestroy, which ends the SDK. The
 * display implements four callback interfaces, each a record of a context pointer and
 * function pointers that the host calls with that context.
 *
 * Rules that hold for every function here:
 * - Texts are UTF-8, ended by a zero byte. A NULL text is read as the empty text.
 * - Whatever crosses the boundary is released by the side that allocated it. Texts and arrays
 *   that the host returns belong to the caller, who hands them back to the host's FreeString
 *   or FreeTweetEntities when done. Texts and records that one side passes as arguments stay
 *   owned by it and are valid only for the duration of the call.
 * - The answer of IQuarnSharingCallbacks.NewMessage is allocated by the display; the host
 *   hands it back to FreeAnswer of the same record once it has read it.
 * - Register* copies the record. Its context stays valid until QuarnSDKDestroy has returned;
 *   a later registration of the same interface replaces the earlier one.
 * - The host may call the callbacks on threads of its own choosing. Once QuarnSDKDestroy has
 *   returned it calls none of them again.
 * - Slots are only ever appended. A table reports the version that it implements in
 *   AbiVersion; a caller uses a table whose version is at least its own.
 */
#ifndef PELK_QUARN_SDK_H
#define PELK_QUARN_SDK_H

#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define QUARN_SDK_ABI_VERSION 1u

/* Marks the functions that a host library exports. */
#define QUARN_SDK_API __attribute__((visibility("default")))

/* One application instance on a machine of the site. */
typedef struct QuarnTweetEntity {
    const char* EntityIp;
    const char* AppIdentifier;
    const char* Context;
} QuarnTweetEntity;

/* One kind of peer application to look for. */
typedef struct QuarnLookupFriendApp {
    const char* AppIdentifier;
    const char* Context;
} QuarnLookupFriendApp;

/* The result of one scan attempt; ScanedContent is the host's text (FreeString). */
typedef struct QuarnScanResult {
    bool ScanSuccedeed;
    char* ScanedContent;
} QuarnScanResult;

typedef struct QuarnDisplayCapabilities {
    int32_t Height;
    int32_t Width;
    int32_t Top;
    int32_t Left;
    int32_t Orientation;
    bool Touch;
    double Ratio;
} QuarnDisplayCapabilities;

typedef struct QuarnPrinterCapabilities {
    int32_t PaperWidth;
    int32_t PageWidth;
    int32_t PageHeight;
    bool LabelSupport;
} QuarnPrinterCapabilities;

typedef struct QuarnPaymentCapabilities {
    bool Cash;
    bool Refund;
    bool ProgressCalls;
    bool MarginCalls;
    bool Electronic;
    bool PaymentApplications;
} QuarnPaymentCapabilities;

typedef struct QuarnPaymentMethod {
    const char* Name;
    int32_t Kind;
} QuarnPaymentMethod;

#define QUARN_IOBOARD_FLAG_COUNT 13

/* What the kiosk offers the app; handed to IQuarnCallbacks.WillAppear. */
typedef struct QuarnEnvironmentCapabilities {
    QuarnDisplayCapabilities Display;
    QuarnPrinterCapabilities Printer;
    QuarnPaymentCapabilities Payment;
    const QuarnPaymentMethod* Payments;
    size_t PaymentCount;
    bool IOBoard[QUARN_IOBOARD_FLAG_COUNT];
    const char* CustomerLanguage;
    bool CustomerDisabilityOn;
    bool SingleAppMode;
} QuarnEnvironmentCapabilities;

/* The app's life on the kiosk screen. */
typedef struct IQuarnCallbacks {
    void* Context;
    void (*WillAppear)(void* context, const QuarnEnvironmentCapabilities* capabilities);
    void (*DidAppear)(void* context);
    void (*WillTerminate)(void* context);
    void (*DidDisappear)(void* context);
} IQuarnCallbacks;

/* Content packages that the host drops into the app's channel folder. */
typedef struct IQuarnChannelCallbacks {
    void* Context;
    bool (*CanReceiveChannelContent)(void* context);
    void (*ChannelContentReceived)(void* context);
} IQuarnChannelCallbacks;

typedef struct IQuarnBundleSettingsCallbacks {
    void* Context;
    void (*BundlesettingsChanged)(void* context);
} IQuarnBundleSettingsCallbacks;

/* Messages from peer apps. NewMessage returns the answer, or NULL for none. */
typedef struct IQuarnSharingCallbacks {
    void* Context;
    char* (*NewMessage)(void* context, const QuarnTweetEntity* source, const char* message,
                        bool wait_for_answer);
    void (*FreeAnswer)(void* context, char* answer);
} IQuarnSharingCallbacks;

typedef struct IQuarnSDK {
    uint32_t AbiVersion;

    void (*FreeString)(char* text);
    void (*FreeTweetEntities)(QuarnTweetEntity* entities, size_t count);

    /* False: the host refuses to run the app. */
    bool (*InitializeApp)(const char* app_identifier, const char* app_key, int32_t screen,
                          int32_t flags);
    void (*AttachWindow)(uint64_t window, int32_t flags);
    void (*ReportHang)(void);
    /* True: accepted; the host confirms later through DidAppear or DidDisappear. */
    bool (*RequestVisibility)(bool visible);

    /* False: the host has no list. Otherwise *entities (possibly NULL when *count is 0) holds
     * one record per running instance, released with FreeTweetEntities. */
    bool (*LookupFriendApps)(const QuarnLookupFriendApp* apps, size_t app_count,
                             QuarnTweetEntity** entities, size_t* count);
    /* The peer's answer (FreeString), or NULL for none. */
    char* (*SendTweet)(const char* entity_ip, const char* app_identifier, const char* context,
                       const char* message, bool wait_for_answer);
    bool (*StartSharing)(const char* context);

    /* True: *settings holds a JSON object text whose members are named section "." key.
     * False: *error_message holds why, or NULL. Both texts are released with FreeString. */
    bool (*GetBundleSettings)(char** settings, char** error_message);
    bool (*GetStoreSettings)(char** settings, char** error_message);
    bool (*GetKioskSettings)(char** settings, char** error_message);

    QuarnScanResult (*RequestScan)(int32_t source);

    bool (*RegisterCallbacks)(const IQuarnCallbacks* callbacks);
    bool (*RegisterChannelCallbacks)(const IQuarnChannelCallbacks* callbacks);
    bool (*RegisterSharingCallbacks)(const IQuarnSharingCallbacks* callbacks);
    bool (*RegisterBundleSettingsCallbacks)(const IQuarnBundleSettingsCallbacks* callbacks);
} IQuarnSDK;

/* The host's table, or NULL when the host offers none. The table lives until the process
 * ends. */
QUARN_SDK_API const IQuarnSDK* QuarnSDKInterface(void);
/* Ends the SDK; called once, after the display has stopped using the table. */
QUARN_SDK_API void QuarnSDKDestroy(void);

typedef const IQuarnSDK* (*QuarnSDKInterfaceProc)(void);
typedef void (*QuarnSDKDestroyProc)(void);

#ifdef __cplusplus
}
#endif

#endif
