/* Control exports of the stand-in host library (libQuarnSDK.so built by the project), for
 * tests. The stand-in implements quarn_sdk.h; what its functions answer comes from a script,
 * a JSON object whose members are all optional:
 *
 *   "InitializeApp"            true or false (default true)
 *   "RequestVisibility"        an answer, or a list of answers given in turn, the last one
 *                              repeating (default true)
 *   "VisibilityReportDelayMs"  after an accepted RequestVisibility, DidAppear or DidDisappear
 *                              follows after this many ms; without it no report follows
 *   "StoreSettings", "KioskSettings", "BundleSettings"
 *                              the settings text: a string as it is, any other JSON value as
 *                              its compact text (default "{}")
 *   "StoreSettingsError", "KioskSettingsError", "BundleSettingsError"
 *                              makes that getter fail with this message
 *   "LookupFriendApps"         list of {"EntityIp", "AppIdentifier", "Context"}, or null for
 *                              no list (default: the empty list)
 *   "SendTweet"                an answer text or null (no answer), or a list of them given
 *                              in turn, the last one repeating (default null)
 *   "RequestScan"              {"ScanSuccedeed", "ScanedContent"} or a list of them given in
 *                              turn, the last one repeating (default a failed, empty scan)
 *   "EntityIp"                 this host's address on the sharing bus (default empty)
 *
 * Sharing bus: all copies of this library in one process (one copy per simulated display,
 * each loaded from its own path) share one bus. StartSharing joins it with the EntityIp, the
 * application identifier given to InitializeApp and the context (a host without EntityIp
 * does not join). Once joined, and unless the
 * script names them, LookupFriendApps answers the bus members matching the list (the caller
 * included, in joining order) and SendTweet delivers to the target's NewMessage on a thread
 * of the host and returns its answer; a target not on the bus, or unreachable, answers
 * {"result":-1,"ip":target address}.
 *
 * When the environment variable QUARN_STANDIN_SCRIPT names a file as the library is loaded,
 * that file's script applies from the start, so a program run as a child process can be
 * scripted; a file that cannot be read or parsed is reported on stderr and ignored.
 *
 * Every host call and every callback delivered is recorded under its name: "Count" and
 * "Calls", the arguments (and a callback's answer) of the last 100 calls in order.
 * QuarnSDKDestroy cancels the pending visibility reports but keeps the registered callbacks,
 * so that a test can play a host whose thread fires after it was destroyed. */
#ifndef PELK_QUARN_STANDIN_H
#define PELK_QUARN_STANDIN_H

#include <stdbool.h>
#include <stdint.h>

#include "quarn_sdk.h"

#ifdef __cplusplus
extern "C" {
#endif

#define QUARN_STANDIN_SCRIPT_VARIABLE "QUARN_STANDIN_SCRIPT"

/* Replaces the script; false (script unchanged) when the text is not a valid script. */
QUARN_SDK_API bool QuarnStandInSetScript(const char* script);
/* Cancels pending deliveries, waits for a running one, and forgets the script, the record of
 * calls and the registered callbacks. */
QUARN_SDK_API void QuarnStandInReset(void);
/* The record of calls as a JSON object text; release it with QuarnStandInFreeText. */
QUARN_SDK_API char* QuarnStandInCalls(void);
QUARN_SDK_API void QuarnStandInFreeText(char* text);
/* Calls a registered callback by name from the stand-in's own thread after delay_ms. The
 * arguments (may be NULL) are JSON: WillAppear takes the capabilities record with the field
 * names of quarn_sdk.h; NewMessage takes {"Source": {...}, "Message", "WaitForAnswer"}.
 * False when the name is unknown, the callback is not registered or the arguments are bad. */
QUARN_SDK_API bool QuarnStandInFire(const char* callback, const char* arguments, int32_t delay_ms);
/* Waits until no delivery is pending or running; false when timeout_ms passed first. */
QUARN_SDK_API bool QuarnStandInWaitIdle(int32_t timeout_ms);

/* Adds a member played by the bus: {"EntityIp", "AppIdentifier", "Context", "Answers": a text
 * or null or a list of them given in turn, "DelayMs", "Unreachable", "Held": no answer until
 * QuarnStandInReleaseHeldAnswers}. False for bad JSON. */
QUARN_SDK_API bool QuarnStandInAddBusMember(const char* member);
/* Lets every held member answer, the messages it holds and those to come. */
QUARN_SDK_API void QuarnStandInReleaseHeldAnswers(void);
/* Takes the first member with this address and application identifier off the bus. */
QUARN_SDK_API bool QuarnStandInLeaveBus(const char* entity_ip, const char* app_identifier);
/* Delivers message to the member target as if source sent it (both entities as JSON); the
 * answer (QuarnStandInFreeText), or NULL for none. */
QUARN_SDK_API char* QuarnStandInBusDeliver(const char* source, const char* target,
                                           const char* message);
/* Takes every member off the bus, releasing the held ones. */
QUARN_SDK_API void QuarnStandInClearBus(void);

#ifdef __cplusplus
}
#endif

#endif
