#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "npre_abi.h"
#include "npre_binding.h"
#include "pelk_types.h"

class QTimer;
class TDebugClass;

// The handler that every listener registers: on the layer's thread, queues the payload of a
// message for the first listener (in creation order) with the message's resource and command
// and returns the fixed response, or null when it does not answer. Never throws.
extern "C" NpreMsgRecord* NpreMsgHandler(NpreMsgRecord* Message, void* Unused) noexcept;

// One NewPOS 3 register's messages: registers a resource name and a command with the register
// messaging layer, takes the messages addressed to both on the layer's thread (NpreMsgHandler),
// queues their payloads and hands them on from a GUI timer. Lives on the GUI thread.
//
// The queue is the hand-over between the two threads: payloads reach the receivers at the
// timer's interval, whether or not the listener is open.
class TListener {
  public:
    // Past this many queued payloads a message is dropped unanswered.
    static constexpr std::size_t MaxQueuedPayloads = 1000;
    static constexpr std::int32_t DefaultCheckInterval = 500;

    // Joins the program-wide list; command -1, no resource, empty queue, the timer running.
    // The binding must outlive the listener.
    explicit TListener(TNpreBinding& binding = NpreBinding());
    // Leaves the program-wide list, closes, removes every registration it made (waiting for a
    // running call of the handler) and drops what is still queued.
    ~TListener();
    TListener(const TListener&) = delete;
    TListener& operator=(const TListener&) = delete;

    // Registers with the layer; LastErrorCode and LastErrorMessage tell the outcome. A failed
    // open undoes none of its steps.
    void Open();
    // Only when enabled: closes, and takes the resource and the command away from the layer.
    void Close();

    bool Enabled() const { return FEnabled; }
    // Opens or closes; the value it has already does nothing.
    void SetEnabled(bool value);
    std::int32_t Command() const { return FCommand; }
    void SetCommand(std::int32_t value);
    const std::string& ResourceHosted() const { return FResourceHosted; }
    void SetResourceHosted(const std::string& value);
    const std::string& MultiCastAddr() const { return FMultiCastAddr; }
    void SetMultiCastAddr(const std::string& value) { FMultiCastAddr = value; }
    std::int32_t MultiCastPort() const { return FMultiCastPort; }
    void SetMultiCastPort(std::int32_t value) { FMultiCastPort = value; }
    const TNotifyEventWithString& OnNewData() const { return FOnNewData; }
    void SetOnNewData(TNotifyEventWithString value) { FOnNewData = std::move(value); }
    const TNotifyEventWithString& OnForwardNewData() const { return FOnForwardNewData; }
    void SetOnForwardNewData(TNotifyEventWithString value) { FOnForwardNewData = std::move(value); }
    TDebugClass* MyDebugClass() const { return MyDebug; }
    // Also makes it the program-wide callback logger.
    void SetMyDebugClass(TDebugClass* value);
    std::int32_t CheckInterval() const { return FCheckInterval; }
    // Also the timer's interval; 0 or less stops the timer.
    void SetCheckInterval(std::int32_t value);

    // The timer's handler: hands the queued payloads on until the queue is empty or a take is
    // refused.
    void Drain();

    // The payload being handed on.
    std::string ReceivedChunk;
    std::int32_t LastErrorCode = 0;
    std::string LastErrorMessage;

  private:
    // The handler's access to the target it finds.
    friend class TNpreCallback;

    // Appends a payload from the layer's thread; false when the queue is full.
    bool Append(std::string payload);
    // The first payload, taken away; none when the queue is empty or the take is refused.
    std::optional<std::string> TakeFirst();
    void HandOn();
    void DropQueued();
    void Fail(std::int32_t code, const std::string& message);
    void RemoveLeftRegistrations();
    void DebugLog(const std::string& msg, std::int32_t level) const;

    TNpreBinding& FBinding;
    // Not owned; may be null.
    TDebugClass* MyDebug = nullptr;
    bool FEnabled = false;
    // Read by the layer's thread under the program-wide list's lock.
    std::int32_t FCommand = -1;
    std::unique_ptr<QTimer> FTimer;
    std::mutex FQueueLock;
    std::unique_ptr<std::deque<std::string>> FStringQueue;
    bool FInCritical = false;
    std::string FResourceHosted;
    // FResourceHosted as the layer's names are: read by the layer's thread under the list's lock.
    std::u16string FResourceHosted16;
    std::string FMultiCastAddr;
    std::int32_t FMultiCastPort = 0;
    TNotifyEventWithString FOnNewData;
    TNotifyEventWithString FOnForwardNewData;
    std::int32_t FCheckInterval = DefaultCheckInterval;
    // The commands and resources this listener registered and has not removed yet.
    std::vector<std::int32_t> FRegisteredCommands;
    std::vector<std::u16string> FRegisteredResources;
};

// The program-wide values: the listeners in creation order, the callback logger (the one last
// handed to a listener through SetMyDebugClass) and the inside-callback flag.
std::vector<TListener*> ListenerList();
TDebugClass* CallbackDebug();
bool InsideCallback();
