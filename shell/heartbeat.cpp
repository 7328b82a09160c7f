// The heartbeat: the status record to the local watcher every 5 s.

#include <QTimer>

#include <string>

#include "byte_order.h"
#include "screen_controller.h"
#include "simple_ipc.h"

namespace {

// The channel's name, the same as the single-instance lock's: two displays that would share a
// lock share a channel.
constexpr const char* HeartbeatIPCName = "VORQ_ZUV_IPC";
constexpr int HeartbeatTimerInterval = 1000;
constexpr std::int32_t TimerEventsPerRecord = 5;

// The record on the wire: firststarttime, then lastinputtime, 16 bytes without padding.
std::string StatusRecord(const RZUVStatus& status) {
    std::string record;
    AppendDoubleLE(record, DateTimeToDays(status.firststarttime));
    AppendDoubleLE(record, DateTimeToDays(status.lastinputtime));
    return record;
}

}  // namespace

void TZQ_Container::CreateHeartbeat() {
    try {
        t_ssipc = std::make_unique<QTimer>();
        t_ssipc->setInterval(HeartbeatTimerInterval);
        QObject::connect(t_ssipc.get(), &QTimer::timeout, [this] { SendHeartbeat(); });
        t_ssipc->start();
        ss = std::make_unique<TssSimpleIPC>();
        ss->SetIPCName(HeartbeatIPCName);
    } catch (...) {
        // The display runs without a heartbeat.
    }
}

void TZQ_Container::SendHeartbeat() {
    if (++Tag < TimerEventsPerRecord)
        return;
    if (ss) {
        const std::string record = StatusRecord(rli);
        ss->SendBinMessage(record.data(), record.size());
    }
    Tag = 0;
}
