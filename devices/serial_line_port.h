#pragma once

#include <QSerialPort>

#include <functional>
#include <memory>
#include <string>
#include <vector>

// A serial port seen only through its modem lines: open it and raise DTR, read CTS, DSR and
// RLSD, close it. Requests return at once; what the port answers, every line reading and every
// error arrives later on the GUI thread through the events, in the order it happened.
//
//   port->SetEvents({onAnswer, onReading, onReadingFailed, onError});
//   port->SetPortName("/dev/ttyUSB0");
//   port->Request(TSerialRequest::Open);     // later: onAnswer({Open, true, false, ""})
//
// The device's own data is of no interest and is dropped.

// The state of the three input lines in one reading.
struct TSerialLines {
    bool CTS = false;
    bool DSR = false;
    bool RLSD = false;
};

// A port the system lists: its name ("ttyUSB0") and its device path ("/dev/ttyUSB0").
struct TSerialPortListing {
    std::string Name;
    std::string SystemLocation;
};

enum class TSerialRequest {
    // Opens the port (read and write) and raises DTR; an open port stays as it is.
    Open,
    // Closes the port; a closed port stays as it is.
    Close,
    // Closes the port after the port itself reported a fault.
    CloseAfterError,
};

// What the port answered to a request. A failed open or DTR raise leaves the port closed and
// carries the port's error text. Errors the port raises while it works on a request come only
// through the answer, never through OnError.
struct TSerialAnswer {
    TSerialRequest Request = TSerialRequest::Open;
    bool Open = false;
    bool Failed = false;
    std::string ErrorText;
};

struct TSerialLineEvents {
    std::function<void(const TSerialAnswer&)> OnAnswer;
    // Each reading of the lines while the port is open, every PollInterval.
    std::function<void(const TSerialLines&)> OnReading;
    // A reading that failed, with the port's error kind and text.
    std::function<void(QSerialPort::SerialPortError, const std::string&)> OnReadingFailed;
    // Any other error the port raises (never NoError).
    std::function<void(QSerialPort::SerialPortError, const std::string&)> OnError;
};

class TSerialLinePort {
  public:
    virtual ~TSerialLinePort() = default;

    // The ports the system lists, read on the caller's thread.
    virtual std::vector<TSerialPortListing> AvailablePorts() const = 0;
    // The name the next open uses; "UNK" until one is set. A bare name opens "/dev/" + name.
    const std::string& PortName() const { return FPortName; }
    void SetPortName(std::string name) { FPortName = std::move(name); }
    // Set once, before the first request.
    void SetEvents(TSerialLineEvents events) { FEvents = std::move(events); }
    virtual void Request(TSerialRequest request) = 0;

  protected:
    const TSerialLineEvents& Events() const { return FEvents; }

  private:
    std::string FPortName = "UNK";
    TSerialLineEvents FEvents;
};

// How often an open port's lines are read: the port raises no event when a line changes.
inline constexpr int SerialLinePollIntervalMs = 50;

// The port on QSerialPort, worked on a thread of its own; the destructor closes the port and
// joins the thread, waiting for a line reading under way.
std::unique_ptr<TSerialLinePort> MakeQtSerialLinePort();

// Where the car detector's owner gets its port: the factory set last, else the QSerialPort
// port. Tests set a factory of their own and clear it with an empty one.
using TSerialLinePortFactory = std::function<std::unique_ptr<TSerialLinePort>()>;
void SetSerialLinePortFactory(TSerialLinePortFactory factory);
std::unique_ptr<TSerialLinePort> MakeSerialLinePort();
