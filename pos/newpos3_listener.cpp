/*
 * Hands register messages from the messaging layer's thread to the GUI thread. The layer calls
 * NpreMsgHandler, which, under the list lock, finds the listener whose UTF-16 resource name and
 * command match and copies the payload into that listener's bounded queue. It then builds the
 * fixed response in two blocks taken from the layer's allocator. Each listener's GUI timer runs
 * Drain, which takes payloads one at a time and passes each non-empty one to the forward receiver
 * and then the new-data receiver. The list, the callback logger and the inside-callback flag are
 * shared by both threads, and TakeFirst refuses to take anything while the flag is set.
 */
#include "newpos3_listener.h"

#include <QTimer>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <string_view>

#include "code_page.h"
#include "debug_class.h"
#include "gui_timer.h"
#include "text_utils.h"

namespace {

// Constant-initialised, so that they outlast the layer's thread at the process's end.
std::mutex ListLock;
// Kept in creation order, and QueuePayload takes the first match, so of two listeners with the
// same resource and command, the older one gets every message.
std::vector<TListener*> Listeners;
// Atomic because the layer's thread reads it while the GUI thread may set it through
// SetMyDebugClass.
std::atomic<TDebugClass*> CallbackLogger{nullptr};
// Set from the moment a target is found until the response is built or given up. While it is set,
// TakeFirst refuses, so Drain stops for that tick.
std::atomic<bool> bInsideCBH{false};

constexpr std::string_view Separator = "========================";

// The fixed answer to every message that has a target.
constexpr char ResponseText[] =
    "<RESPONSE><PARAMETER name=\"command\" value=\"1\"/><PARAMETER name=\"type\" "
    "value=\"cash\"/><PARAMETER name=\"date\" value=\"20040526\"/><PARAMETER name=\"posId\" "
    "value=\"POS00000004\"/></RESPONSE>";
// sizeof counts the terminating zero, so this is the text length without it. The text block gets
// one byte more.
constexpr std::int32_t ResponseTextLength = sizeof ResponseText - 1;

void CallbackLog(std::string_view text, int level = 2) {
    if (TDebugClass* logger = CallbackLogger.load())
        logger->DebugLog(text, level);
}

// Whether a callback line of the level is written at all: the arrival line copies the whole
// payload, work not worth doing before the response for a line that is not written.
bool CallbackLogs(int level = 2) {
    const TDebugClass* logger = CallbackLogger.load();
    return logger != nullptr && logger->Mode() >= level;
}

// The message's resource name: up to eight units, ending at the first zero unit.
std::u16string_view MessageResource(const NpreMsgRecord& message) {
    // The search is bounded to eight units, so a name filling all eight with no zero unit yields
    // length 8 instead of reading past the array.
    const char16_t* name = message.Msg_Resource;
    return {name,
            static_cast<std::size_t>(std::find(name, name + NPRE_RESOURCE_LENGTH, u'\0') - name)};
}

// The text at the payload address up to its first zero byte, cut to the length.
std::string ReadPayload(const NpreMsgRecord& message) {
    // A zero length never touches the address, so a null address is accepted in that case.
    if (message.Msg_PayloadLength == 0)
        return {};
    if (message.Msg_pPayload == nullptr)
        throw std::invalid_argument("no payload address");
    // strnlen stops at the first zero or at the length: length 10 with a zero at byte 4 gives 4
    // bytes.
    return std::string(message.Msg_pPayload,
                       strnlen(message.Msg_pPayload, message.Msg_PayloadLength));
}

void* Allocate(const TNpreBinding& binding, std::int32_t size, std::int32_t number) {
    // An unbound binding yields null, which the caller treats like an allocation failure.
    return binding.Bound() ? binding.npreAllocateMemory(size, u"Info", number) : nullptr;
}

// Msg_Kind is left as the allocator gave it. The length is always that of ResponseText, whatever
// text is passed.
void FillResponse(NpreMsgRecord& response, const NpreMsgRecord& message, const char* text) {
    std::copy(std::begin(message.Msg_Resource), std::end(message.Msg_Resource),
              response.Msg_Resource);
    response.Msg_Command = message.Msg_Command;
    response.Msg_Parameters = 0;
    response.Msg_Reserved = 0;
    response.Msg_PayloadLength = ResponseTextLength;
    response.Msg_pPayload = text;
}

}  // namespace

// The handler's steps that need a listener's insides.
class TNpreCallback {
  public:
    // Finds the target and queues the message's payload with the inside-callback flag set; the
    // target's binding, or null (flag clear) when the message goes unanswered. The list's lock
    // is held from the search until the payload is queued: a listener leaves the list under it
    // before it goes away.
    static const TNpreBinding* QueuePayload(const NpreMsgRecord& message) {
        std::lock_guard lock(ListLock);
        const std::u16string_view resource = MessageResource(message);
        // The message name is at most eight units, so a listener name longer than eight units
        // never matches.
        const auto target = std::find_if(Listeners.begin(), Listeners.end(), [&](TListener* l) {
            return l->FResourceHosted16 == resource && l->FCommand == message.Msg_Command;
        });
        if (target == Listeners.end()) {
            CallbackLog("LISTENER - No TargetListener found");
            return nullptr;
        }
        // Set before the payload is read, so every failure path below clears it again.
        bInsideCBH = true;
        std::string payload;
        try {
            payload = ReadPayload(message);
            if (CallbackLogs())
                CallbackLog("LISTENER - ARRIVED MESSAGE: " + PrintableName(AnsiToUtf8(payload)));
        } catch (...) {
            CallbackLog("LISTENER - !!! - EXCEPTION READING Message.Msg_pPayload", 1);
            bInsideCBH = false;
            return nullptr;
        }
        // Takes the listener's queue lock inside the list lock. Drain takes only the queue lock,
        // so the two cannot wait on each other.
        if (!(*target)->Append(std::move(payload))) {
            CallbackLog("LISTENER - queue full, message dropped", 1);
            bInsideCBH = false;
            return nullptr;
        }
        // Returns with the flag still set; NpreMsgHandler clears it once the response is done.
        return &(*target)->FBinding;
    }
};

NpreMsgRecord* NpreMsgHandler(NpreMsgRecord* Message, void*) noexcept {
    NpreMsgRecord* pResp = nullptr;
    const auto closing = [] {
        CallbackLog(Separator);
        CallbackLog("");
    };
    try {
        CallbackLog(Separator);
        CallbackLog("START OF CALLBACK");
        CallbackLog(Separator);
        // This only logs; an overlapping call goes on regardless.
        if (bInsideCBH)
            CallbackLog("LISTENER - callback bInsideCBH");
        if (Message == nullptr) {
            CallbackLog("LISTENER - Nil message arrived !");
            return nullptr;
        }
        const TNpreBinding* binding = TNpreCallback::QueuePayload(*Message);
        // A null binding means QueuePayload has already cleared the flag, or never set it.
        if (binding == nullptr)
            return nullptr;
        CallbackLog(Message->Msg_Parameters != 0 ? "LISTENER - We have parameters"
                                                 : "LISTENER - We do not have parameters");

        void* record = nullptr;
        try {
            record = Allocate(*binding, sizeof(NpreMsgRecord), 50);
        } catch (...) {
            CallbackLog("LISTENER - !!! - EXCEPTION ON pResp->npreAllocateMemory", 1);
            bInsideCBH = false;
            return nullptr;
        }
        void* text = nullptr;
        try {
            text = Allocate(*binding, ResponseTextLength + 1, 51);
        } catch (...) {
            CallbackLog("LISTENER - !!! - EXCEPTION ON pRespTXT->npreAllocateMemory", 1);
            bInsideCBH = false;
            return nullptr;
        }
        // Reaches the outer catch: the flag is cleared and the message goes unanswered.
        if (text == nullptr)
            throw std::runtime_error("no block for the response text");
        // Copies the terminating zero too, ResponseTextLength + 1 bytes.
        std::memcpy(text, ResponseText, ResponseTextLength + 1);

        // A null record leaves the message unanswered even though the text block was filled.
        if (record != nullptr) {
            try {
                FillResponse(*static_cast<NpreMsgRecord*>(record), *Message,
                             static_cast<const char*>(text));
                CallbackLog(std::string(" LISTENER - RESPONSE CREATED: ") + ResponseText);
                pResp = static_cast<NpreMsgRecord*>(record);
            } catch (...) {
                CallbackLog(" LISTENER - !!! - EXCEPTION OCCURED CREATING RESPONSE", 1);
            }
        } else {
            CallbackLog("LISTENER - Memory allocation failure by npreAllocateMemory !", 1);
        }
        bInsideCBH = false;
        closing();
    } catch (...) {
        bInsideCBH = false;
        try {
            CallbackLog("LISTENER - !!! - EXCEPTION \"A\" OCCURED", 1);
            closing();
        } catch (...) {
            // Nothing more can be told.
        }
    }
    // Stays null on every path except a filled response.
    return pResp;
}

std::vector<TListener*> ListenerList() {
    // A copy taken under the lock, so callers can iterate without holding it.
    std::lock_guard lock(ListLock);
    return Listeners;
}

TDebugClass* CallbackDebug() {
    return CallbackLogger.load();
}

bool InsideCallback() {
    return bInsideCBH.load();
}

TListener::TListener(TNpreBinding& binding)
    : FBinding(binding),
      FTimer(std::make_unique<QTimer>()),
      FStringQueue(std::make_unique<std::deque<std::string>>()) {
    // A coarse timer may fire 5% of the interval late: a precise one hands the payloads on at
    // the interval itself.
    FTimer->setTimerType(Qt::PreciseTimer);
    FTimer->setInterval(DefaultCheckInterval);
    // The timer is destroyed in the destructor before the queue, so Drain never runs on a freed
    // queue.
    QObject::connect(FTimer.get(), &QTimer::timeout, [this] { Drain(); });
    FTimer->start();
    std::lock_guard lock(ListLock);
    // Joins last, once queue and timer exist, so the handler never finds a half-built listener.
    Listeners.push_back(this);
}

TListener::~TListener() {
    {
        std::lock_guard lock(ListLock);
        // A handler call that holds the lock finishes its Append before this proceeds, and no
        // later call can find this listener.
        std::erase(Listeners, this);
    }
    Close();
    // Close removes registrations only when enabled; this removes whatever is left, including what
    // a failed Open registered.
    RemoveLeftRegistrations();
    FTimer.reset();
    // If the inside-callback flag is set at that moment, TakeFirst refuses and the loop ends; the
    // rest goes away with the queue.
    DropQueued();
    FStringQueue.reset();
}

void TListener::Fail(std::int32_t code, const std::string& message) {
    LastErrorCode = code;
    LastErrorMessage = message;
}

void TListener::Open() {
    try {
        if (FCommand == -1)
            return Fail(1, "Invalid command");
        if (FResourceHosted.empty())
            return Fail(2, "Resource name is empty");
        if (!FBinding.Bound())
            return Fail(3, "DLL library not loaded");
        const std::u16string group = Utf8ToUtf16(FMultiCastAddr);
        // A nonzero result is an errno value and becomes LastErrorCode.
        if (const std::int32_t r = FBinding.npreMsg_Open(0, group.c_str(), FMultiCastPort, 1))
            return Fail(r, "Failed to open multicast mesagging");
        if (const std::int32_t r = FBinding.npreMsg_AddMsgHandler(FCommand, NpreMsgHandler))
            return Fail(r, "Failed to add command to handle");
        // Recorded right after each successful step, so the destructor can undo a partly
        // successful open.
        FRegisteredCommands.push_back(FCommand);
        if (const std::int32_t r = FBinding.npreMsg_AddResource(FResourceHosted16.c_str()))
            return Fail(r, "Failed to add resource to register");
        FRegisteredResources.push_back(FResourceHosted16);
        // The returned list is not read; only the grab and release pair is made.
        FBinding.npreMsg_GrabMasterResource();
        FBinding.npreMsg_ReleaseMasterResource();
        Fail(0, "Listener succesfuly opened");
        FEnabled = true;
    } catch (...) {
        DebugLog("!!! - EXCEPTION \"D\" OCCURED", 1);
        FEnabled = false;
    }
}

void TListener::Close() {
    if (!FEnabled)
        return;
    // Cleared before the binding is checked, so an unbound listener still counts as closed.
    FEnabled = false;
    if (!FBinding.Bound())
        return;
    if (!FResourceHosted.empty()) {
        // Removes the current name. A name registered under an earlier value stays in
        // FRegisteredResources until RemoveLeftRegistrations.
        FBinding.npreMsg_DelResource(FResourceHosted16.c_str(), -1);
        if (const auto found = std::find(FRegisteredResources.begin(), FRegisteredResources.end(),
                                         FResourceHosted16);
            found != FRegisteredResources.end())
            FRegisteredResources.erase(found);
    }
    if (FCommand != -1) {
        // Low 16 bits, the width of Msg_Command: 0x10005 becomes 5. Recorded commands match on the
        // same bits.
        const std::int32_t command = FCommand & 0xFFFF;
        FBinding.npreMsg_RemMsgHandler(command);
        if (const auto found =
                std::find_if(FRegisteredCommands.begin(), FRegisteredCommands.end(),
                             [&](std::int32_t c) { return (c & 0xFFFF) == command; });
            found != FRegisteredCommands.end())
            FRegisteredCommands.erase(found);
    }
}

// Also what a failed open left: the layer must not call the handler for this listener's sake
// once it is gone.
void TListener::RemoveLeftRegistrations() {
    for (const std::u16string& resource : FRegisteredResources)
        FBinding.npreMsg_DelResource(resource.c_str(), -1);
    for (const std::int32_t command : FRegisteredCommands)
        FBinding.npreMsg_RemMsgHandler(command & 0xFFFF);
    FRegisteredResources.clear();
    FRegisteredCommands.clear();
}

void TListener::SetEnabled(bool value) {
    if (value == FEnabled)
        return;
    if (value)
        Open();
    else
        Close();
}

void TListener::SetCommand(std::int32_t value) {
    std::lock_guard lock(ListLock);
    FCommand = value;
}

void TListener::SetResourceHosted(const std::string& value) {
    std::u16string resource = Utf8ToUtf16(value);
    std::lock_guard lock(ListLock);
    FResourceHosted = value;
    FResourceHosted16 = std::move(resource);
}

void TListener::SetMyDebugClass(TDebugClass* value) {
    MyDebug = value;
    CallbackLogger = value;
}

void TListener::SetCheckInterval(std::int32_t value) {
    FCheckInterval = value;
    FTimer->setInterval(value);
    SetTimerEnabled(*FTimer, true);
}

bool TListener::Append(std::string payload) {
    std::lock_guard lock(FQueueLock);
    // With 1000 payloads queued, the 1001st is refused.
    if (FStringQueue->size() >= MaxQueuedPayloads)
        return false;
    FStringQueue->push_back(std::move(payload));
    return true;
}

std::optional<std::string> TListener::TakeFirst() {
    // FInCritical refuses a nested take on the GUI thread; the flag refuses takes while the
    // layer's thread is inside the handler.
    if (bInsideCBH || FInCritical)
        return std::nullopt;
    FInCritical = true;
    std::optional<std::string> first;
    {
        std::lock_guard lock(FQueueLock);
        if (!FStringQueue->empty()) {
            first = std::move(FStringQueue->front());
            FStringQueue->pop_front();
        }
    }
    FInCritical = false;
    return first;
}

// Each receiver through a copy: it may assign the events anew during its own call.
void TListener::HandOn() {
    if (FOnForwardNewData) {
        const TNotifyEventWithString forward = FOnForwardNewData;
        forward(this, ReceivedChunk);
    }
    if (FOnNewData) {
        const TNotifyEventWithString newData = FOnNewData;
        newData(this, ReceivedChunk);
    }
}

void TListener::Drain() {
    for (;;) {
        std::optional<std::string> taken;
        try {
            taken = TakeFirst();
        } catch (...) {
            DebugLog("LISTENER - EXCEPTION \"E\" OCCURED", 1);
            return;
        }
        if (!taken)
            return;
        ReceivedChunk = std::move(*taken);
        // Empty payloads are skipped without calling a receiver.
        if (ReceivedChunk.empty())
            continue;
        try {
            HandOn();
        } catch (...) {
            // The remaining payloads wait for the next tick.
            DebugLog("LISTENER - !!! - EXCEPTION \"C\" OCCURED", 1);
            return;
        }
    }
}

void TListener::DropQueued() {
    // Ends at the first refusal or at an empty queue.
    while (TakeFirst()) {
    }
}

void TListener::DebugLog(const std::string& msg, std::int32_t level) const {
    if (MyDebug != nullptr)
        MyDebug->DebugLog(msg, static_cast<int>(level));
}
