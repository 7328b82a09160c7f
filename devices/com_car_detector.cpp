/*
 * Watches the modem lines of a serial port through four callbacks registered in the constructor:
 * answers to open and close requests, line readings, reading failures and errors. Each reading is
 * compared with the previous one, and each changed line updates its stored flag and calls Notify,
 * which calls the owner at once or starts a single-shot delay timer. Answers run the waiters in
 * the order their requests were made. Open and setup failures make the detector ask the port to
 * close after the error.
 */
#include "com_car_detector.h"

#include <QMetaEnum>

#include "log_file.h"
#include "text_case.h"
#include "text_utils.h"

namespace {

constexpr std::string_view LogCategory = "CarDetector_";
constexpr std::string_view NoPort = "UNK";

std::string BoolText(bool value) {
    return value ? "True" : "False";
}

// The open and setup failures carry the names the detector's logs always used; every other
// kind is named as QSerialPort names it.
std::string ErrorKindName(QSerialPort::SerialPortError kind) {
    switch (kind) {
        case QSerialPort::DeviceNotFoundError:
        case QSerialPort::PermissionError:
        case QSerialPort::OpenError:
            return "CE_OpenFailed";
        case QSerialPort::UnsupportedOperationError:
            return "CE_SetupComFailed";
        default:
            return QMetaEnum::fromType<QSerialPort::SerialPortError>().valueToKey(kind);
    }
}

// Only the kinds that ErrorKindName gives a "CE_" name close the port, so changing those names
// changes which errors close it.
bool ClosesThePort(QSerialPort::SerialPortError kind) {
    return ErrorKindName(kind).starts_with("CE_");
}

}  // namespace

TComCarDetector::TComCarDetector(std::unique_ptr<TSerialLinePort> port)
    : FComPort(std::move(port)) {
    FDelayedTimer.setSingleShot(true);
    // A coarse timer may fire up to 5 % early; the car-arrival screen must never come before
    // the delay has passed.
    FDelayedTimer.setTimerType(Qt::PreciseTimer);
    QObject::connect(&FDelayedTimer, &QTimer::timeout, [this] { DelayedTimerTimer(); });
    FComPort->SetEvents({
        [this](const TSerialAnswer& answer) { PortAnswer(answer); },
        [this](const TSerialLines& reading) { PortReading(reading); },
        [this](QSerialPort::SerialPortError kind, const std::string& text) {
            PortReadingFailed(kind, text);
        },
        [this](QSerialPort::SerialPortError kind, const std::string& text) {
            PortError(kind, text);
        },
    });
}

TComCarDetector::~TComCarDetector() {
    FDelayedTimer.stop();
    FComPort.reset();
}

void TComCarDetector::SetActive(bool value, std::function<void()> answered) {
    // While the port still carries the "UNK" name, the name last given to SetPort is tried as it
    // stands, even when the listing did not contain it.
    if (SameText(FComPort->PortName(), NoPort))
        FComPort->SetPortName(FComName);
    if (SameText(FComPort->PortName(), NoPort)) {
        Log("Port not set!", 1);
        if (answered)
            answered();
        return;
    }
    // Pushed even when empty, so that each answer pops the waiter of its own request.
    FAnswerWaiters.push_back(std::move(answered));
    FComPort->Request(value ? TSerialRequest::Open : TSerialRequest::Close);
}

void TComCarDetector::SetPort(std::string_view name) {
    FComName = std::string(name);
    for (const TSerialPortListing& listed : FComPort->AvailablePorts()) {
        if (SameText(Trim(listed.Name), name) || SameText(Trim(listed.SystemLocation), name)) {
            // Device names are case-sensitive here: open the one the system lists.
            FComPort->SetPortName(listed.SystemLocation);
            Log("Port set: " + FComName, 3);
            return;
        }
    }
    // FComName is kept even so; SetActive falls back to it.
    Log("Port " + FComName + " does not exists!", 1);
}

// A member pointer per line number; any other number gives null, so getSwitch answers false and
// setSwitch does nothing.
bool TComCarDetector::*TComCarDetector::SwitchField(int index) {
    switch (index) {
        case RLSDSwitch:
            return &TComCarDetector::FRLSDPin;
        case CTSSwitch:
            return &TComCarDetector::FCTSPin;
        case DSRSwitch:
            return &TComCarDetector::FDSRPin;
        default:
            return nullptr;
    }
}

bool TComCarDetector::getSwitch(int index) const {
    const auto field = SwitchField(index);
    return field != nullptr && this->*field;
}

void TComCarDetector::setSwitch(int index, bool value) {
    if (const auto field = SwitchField(index))
        this->*field = value;
}

void TComCarDetector::DelayedTimerTimer() {
    if (FExternalSwitchChangeNotify)
        FExternalSwitchChangeNotify(this);
    FDelayedTimer.stop();
    Log("Delayed notification executed", 3);
}

void TComCarDetector::Log(std::string_view text, int level) const {
    if (level <= Verbosity)
        sync_log::V_LogFile(LogCategory, text);
}

void TComCarDetector::PortAnswer(const TSerialAnswer& answer) {
    // The previous reading is dropped on every close and on any change of open state, so the first
    // reading after an open only sets the base and no change is reported against a stale state.
    if (answer.Open != FActive || !answer.Open)
        FLastReading.reset();
    FActive = answer.Open;
    // A close that PortError asked for has no waiter queued, so it must not pop one.
    if (answer.Request == TSerialRequest::CloseAfterError)
        return;
    if (answer.Failed)
        Log("Port not connected. Error:" + answer.ErrorText, 0);
    else
        Log("Port connected: " + BoolText(answer.Open), 3);
    if (FAnswerWaiters.empty())
        return;
    const std::function<void()> answered = std::move(FAnswerWaiters.front());
    FAnswerWaiters.pop_front();
    if (answered)
        answered();
}

void TComCarDetector::PortReading(const TSerialLines& reading) {
    // A successful reading lets the next failure be reported again.
    FReadingFailure.reset();
    const std::optional<TSerialLines> previous = std::exchange(FLastReading, reading);
    if (!previous)
        return;
    // LineChange also compares with the stored flag, so a line already set through setSwitch
    // raises no notification.
    if (reading.CTS != previous->CTS)
        LineChange(FCTSPin, "CTS", reading.CTS);
    if (reading.DSR != previous->DSR)
        LineChange(FDSRPin, "DSR", reading.DSR);
    if (reading.RLSD != previous->RLSD)
        LineChange(FRLSDPin, "RLSD", reading.RLSD);
}

void TComCarDetector::PortReadingFailed(QSerialPort::SerialPortError kind,
                                        const std::string& text) {
    // Example: three identical failures in a row log and close once; a different text is reported
    // again.
    if (FReadingFailure && FReadingFailure->first == kind && FReadingFailure->second == text)
        return;
    FReadingFailure.emplace(kind, text);
    PortError(kind, text);
}

void TComCarDetector::PortError(QSerialPort::SerialPortError kind, const std::string& text) {
    if (ClosesThePort(kind))
        FComPort->Request(TSerialRequest::CloseAfterError);
    Log(ErrorKindName(kind) + " ErrMsg:" + text, 0);
}

void TComCarDetector::LineChange(bool& stored, std::string_view name, bool state) {
    if (state == stored)
        return;
    stored = state;
    Log(std::string(name) + " pin set: " + BoolText(state), 5);
    Notify();
}

void TComCarDetector::Notify() {
    // Zero or less notifies synchronously, inside the handling of the reading.
    if (FDelayedTriggerInterval <= 0) {
        if (FExternalSwitchChangeNotify)
            FExternalSwitchChangeNotify(this);
        return;
    }
    Log("Delayed notification " + std::to_string(FDelayedTriggerInterval) + "ms", 3);
    // A running delay is left to run: the first change of a burst sets when it ends.
    if (!FDelayedTimer.isActive()) {
        // Example: with 500 ms, changes at 0 ms and 300 ms give one notification at 500 ms, which
        // reads both new states.
        FDelayedTimer.setInterval(FDelayedTriggerInterval);
        FDelayedTimer.start();
    }
}
