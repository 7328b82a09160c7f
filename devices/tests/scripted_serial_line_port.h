#pragma once

#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "serial_line_port.h"

namespace pelk_test {

// A serial port whose answers, readings and errors come when the test delivers them, on the
// test's thread. It keeps the requests it was given with the port name each one used.
class TScriptedSerialLinePort final : public TSerialLinePort {
  public:
    explicit TScriptedSerialLinePort(std::vector<TSerialPortListing> listed = {},
                                     bool requestsThrow = false)
        : FListed(std::move(listed)), FRequestsThrow(requestsThrow) {}

    std::vector<TSerialPortListing> AvailablePorts() const override { return FListed; }

    void Request(TSerialRequest request) override {
        if (FRequestsThrow)
            throw std::runtime_error("port refused the request");
        Requests.emplace_back(request, PortName());
    }

    void Answer(TSerialRequest request, bool open, std::string errorText = {}) {
        Events().OnAnswer({request, open, !errorText.empty(), std::move(errorText)});
    }
    void Reading(bool cts, bool dsr, bool rlsd) { Events().OnReading({cts, dsr, rlsd}); }
    void ReadingFailed(QSerialPort::SerialPortError kind, const std::string& text) {
        Events().OnReadingFailed(kind, text);
    }
    void Error(QSerialPort::SerialPortError kind, const std::string& text) {
        Events().OnError(kind, text);
    }

    std::vector<std::pair<TSerialRequest, std::string>> Requests;

  private:
    const std::vector<TSerialPortListing> FListed;
    const bool FRequestsThrow;
};

}  // namespace pelk_test
