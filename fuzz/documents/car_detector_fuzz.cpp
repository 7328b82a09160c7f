// The car detector on what its serial port reports: each byte is one event of the port, in
// the order the GUI thread would receive them. The port answers only what was asked of it,
// in request order, as the real port does; readings, failed readings and errors come at any
// time. The detector is switched on and off and its delay timer runs out when the bytes say so.

#include <array>
#include <cstdint>
#include <memory>
#include <string>

#include "car_presence.h"
#include "com_car_detector.h"
#include "fuzz_site.h"
#include "fuzz_support.h"
#include "scripted_serial_line_port.h"

using fuzz_documents::TFuzzSite;

namespace {

constexpr std::array<QSerialPort::SerialPortError, 6> ErrorKinds = {
    QSerialPort::DeviceNotFoundError, QSerialPort::PermissionError,
    QSerialPort::OpenError,           QSerialPort::UnsupportedOperationError,
    QSerialPort::ResourceError,       QSerialPort::UnknownError,
};
constexpr std::array<const char*, 3> ErrorTexts = {"", "Input/output error", "No such device"};

// One port event or caller action per byte: the low three bits choose it, the others are
// its arguments.
void Deliver(std::uint8_t byte, TComCarDetector& detector, pelk_test::TScriptedSerialLinePort& port) {
    const unsigned argument = byte >> 3;
    switch (byte & 7u) {
        case 0:
            port.Reading(argument & 1u, argument & 2u, argument & 4u);
            break;
        case 1:
            if (!port.Requests.empty()) {
                const TSerialRequest request = port.Requests.front().first;
                port.Requests.erase(port.Requests.begin());
                const bool failed = argument & 1u;
                const bool open = request == TSerialRequest::Open && !failed;
                port.Answer(request, open, failed ? "Permission denied" : "");
            }
            break;
        case 2:
            port.ReadingFailed(ErrorKinds[argument % ErrorKinds.size()],
                               ErrorTexts[(argument / ErrorKinds.size()) % ErrorTexts.size()]);
            break;
        case 3:
            port.Error(ErrorKinds[argument % ErrorKinds.size()],
                       ErrorTexts[(argument / ErrorKinds.size()) % ErrorTexts.size()]);
            break;
        case 4:
            detector.SetActive(argument & 1u);
            break;
        case 5:
            detector.DelayedTimerTimer();
            break;
        case 6:
            detector.SetDelayNotifyInterval(static_cast<int>(argument) * 100 - 500);
            break;
        default:
            CarDetectorMember(detector);
            break;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    pelk_fuzz::EnsureCoreApplication();
    TFuzzSite::Instance().ClearLogsNowAndThen();

    auto owned = std::make_unique<pelk_test::TScriptedSerialLinePort>(
        std::vector<TSerialPortListing>{{"ttyUSB0", "/dev/ttyUSB0"}});
    pelk_test::TScriptedSerialLinePort& port = *owned;
    TComCarDetector detector(std::move(owned));
    int notifications = 0;
    detector.SetOnSwitchChange([&](void*) {
        ++notifications;
        CarIsAtTheLane(detector);
    });
    detector.SetPort("TTYUSB0");
    for (std::size_t index = 0; index < size; ++index)
        Deliver(data[index], detector, port);
    return 0;
}
