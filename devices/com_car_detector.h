#pragma once

#include <QTimer>

#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "serial_line_port.h"

// Watches the modem lines of a serial port that a vehicle detector in the lane is wired to,
// and notifies its owner when a line has changed, DelayNotifyInterval later when that is above
// 0, so that a burst of changes ends in one notification that reads the last states.
//
//   TComCarDetector detector(MakeSerialLinePort());
//   detector.SetPort("ttyUSB0");
//   detector.SetOnSwitchChange([](void*) { ... detector.getSwitch(2) ... });
//   detector.SetDelayNotifyInterval(500);
//   detector.SetActive(true);
//
// Lives on the GUI thread; every event it raises comes there. Its lines go to "CarDetector_"
// when their level is at most Verbosity.
class TComCarDetector {
  public:
    // How the port's events reach the detector: always queued to the GUI thread.
    enum class TSyncMethod { smWindowSync };
    // The lines as getSwitch numbers them.
    static constexpr int RLSDSwitch = 1;
    static constexpr int CTSSwitch = 2;
    static constexpr int DSRSwitch = 3;

    explicit TComCarDetector(std::unique_ptr<TSerialLinePort> port);
    // Closes the port and waits for its thread.
    ~TComCarDetector();
    TComCarDetector(const TComCarDetector&) = delete;
    TComCarDetector& operator=(const TComCarDetector&) = delete;

    // The port is open, as the port last answered.
    bool Active() const { return FActive; }
    // Opens or closes the port; returns before the port answers. answered runs on the GUI
    // thread once the answer has been handled, at once when nothing was asked of the port.
    void SetActive(bool value, std::function<void()> answered = {});

    const std::string& Port() const { return FComName; }
    // Takes the listed port of that name (or device path), in any letter case.
    void SetPort(std::string_view name);

    const std::function<void(void*)>& OnSwitchChange() const { return FExternalSwitchChangeNotify; }
    void SetOnSwitchChange(std::function<void(void*)> handler) {
        FExternalSwitchChangeNotify = std::move(handler);
    }

    int DelayNotifyInterval() const { return FDelayedTriggerInterval; }
    void SetDelayNotifyInterval(int value) { FDelayedTriggerInterval = value; }

    static constexpr TSyncMethod SyncMethod() { return TSyncMethod::smWindowSync; }

    // The stored state of the line (1 RLSD, 2 CTS, 3 DSR); false for any other number.
    bool getSwitch(int index) const;
    void setSwitch(int index, bool value);

    // The delay timer and its event.
    const QTimer& DelayedTimer() const { return FDelayedTimer; }
    void DelayedTimerTimer();

    int Verbosity = 1;

  private:
    static bool TComCarDetector::*SwitchField(int index);
    void Log(std::string_view text, int level) const;
    void PortAnswer(const TSerialAnswer& answer);
    void PortReading(const TSerialLines& reading);
    void PortReadingFailed(QSerialPort::SerialPortError kind, const std::string& text);
    void PortError(QSerialPort::SerialPortError kind, const std::string& text);
    void LineChange(bool& stored, std::string_view name, bool state);
    void Notify();

    std::unique_ptr<TSerialLinePort> FComPort;
    std::string FComName;
    bool FRLSDPin = false;
    bool FCTSPin = false;
    bool FDSRPin = false;
    int FDelayedTriggerInterval = 0;
    QTimer FDelayedTimer;
    std::function<void(void*)> FExternalSwitchChangeNotify;

    bool FActive = false;
    // The previous reading since the port opened; the first one after an open only sets it.
    std::optional<TSerialLines> FLastReading;
    // The failure of the last reading, reported once until a reading succeeds.
    std::optional<std::pair<QSerialPort::SerialPortError, std::string>> FReadingFailure;
    // Callers waiting for the answers to the open and close requests, in request order.
    std::deque<std::function<void()>> FAnswerWaiters;
};
