#include "serial_line_port.h"

#include <QSerialPortInfo>
#include <QThread>
#include <QTimer>

#include "gui_thread.h"

namespace {

// The port lives on its own thread: on a USB adapter every open, DTR change and line reading
// is a USB transfer that may take seconds, and none of it may hold the GUI thread.
class TQtSerialLinePort final : public TSerialLinePort {
  public:
    TQtSerialLinePort() {
        FContext.moveToThread(&FThread);
        FThread.start();
        OnPortThread([this] { CreatePort(); });
    }

    ~TQtSerialLinePort() override {
        FAlive.reset();
        OnPortThread([this] {
            FPollTimer.reset();
            FPort.reset();
            QThread::currentThread()->quit();
        });
        // A line reading under way ends within the kernel's USB time-out.
        FThread.wait();
    }

    std::vector<TSerialPortListing> AvailablePorts() const override {
        std::vector<TSerialPortListing> ports;
        for (const QSerialPortInfo& info : QSerialPortInfo::availablePorts())
            ports.push_back({info.portName().toStdString(), info.systemLocation().toStdString()});
        return ports;
    }

    void Request(TSerialRequest request) override {
        OnPortThread([this, request, name = PortName()] {
            FInRequest = true;
            const TSerialAnswer answer =
                request == TSerialRequest::Open ? OpenPort(name) : ClosePort(request);
            FPort->clearError();
            FInRequest = false;
            ToGui([this, answer] { Events().OnAnswer(answer); });
        });
    }

  private:
    void OnPortThread(std::function<void()> work) {
        QMetaObject::invokeMethod(&FContext, std::move(work), Qt::QueuedConnection);
    }

    // Hands an event to the GUI thread; it is dropped once the port is gone.
    void ToGui(std::function<void()> event) const {
        PostToGuiThread([alive = FAliveWatch, event = std::move(event)] {
            if (alive.lock())
                event();
        });
    }

    void CreatePort() {
        FPort = std::make_unique<QSerialPort>();
        FPollTimer = std::make_unique<QTimer>();
        FPollTimer->setInterval(SerialLinePollIntervalMs);
        QObject::connect(FPollTimer.get(), &QTimer::timeout, &FContext, [this] { ReadLines(); });
        QObject::connect(FPort.get(), &QSerialPort::readyRead, &FContext,
                         [this] { FPort->readAll(); });
        QObject::connect(FPort.get(), &QSerialPort::errorOccurred, &FContext,
                         [this](QSerialPort::SerialPortError kind) { PortError(kind); });
    }

    TSerialAnswer OpenPort(const std::string& name) {
        TSerialAnswer answer{TSerialRequest::Open, true, false, {}};
        if (FPort->isOpen())
            return answer;
        FPort->setPortName(QString::fromStdString(name));
        if (!FPort->open(QIODevice::ReadWrite) || !FPort->setDataTerminalReady(true)) {
            answer.Failed = true;
            answer.ErrorText = FPort->errorString().toStdString();
            FPort->close();
        }
        answer.Open = FPort->isOpen();
        if (answer.Open)
            FPollTimer->start();
        return answer;
    }

    TSerialAnswer ClosePort(TSerialRequest request) {
        FPollTimer->stop();
        FPort->close();
        return {request, false, false, {}};
    }

    void ReadLines() {
        FInReading = true;
        const QSerialPort::PinoutSignals lines = FPort->pinoutSignals();
        FInReading = false;
        const QSerialPort::SerialPortError kind = FPort->error();
        if (kind != QSerialPort::NoError) {
            const std::string text = FPort->errorString().toStdString();
            FPort->clearError();
            ToGui([this, kind, text] { Events().OnReadingFailed(kind, text); });
            return;
        }
        const TSerialLines reading{lines.testFlag(QSerialPort::ClearToSendSignal),
                                   lines.testFlag(QSerialPort::DataSetReadySignal),
                                   lines.testFlag(QSerialPort::DataCarrierDetectSignal)};
        ToGui([this, reading] { Events().OnReading(reading); });
    }

    // Errors of a request go out with its answer, those of a reading with the reading.
    void PortError(QSerialPort::SerialPortError kind) {
        if (kind == QSerialPort::NoError || FInRequest || FInReading)
            return;
        ToGui([this, kind, text = FPort->errorString().toStdString()] {
            Events().OnError(kind, text);
        });
    }

    // Read on the GUI thread only, so the port thread holds a watch made at construction.
    std::shared_ptr<bool> FAlive = std::make_shared<bool>(true);
    const std::weak_ptr<bool> FAliveWatch = FAlive;
    QThread FThread;
    // The port thread's receiver of work; everything below lives on the port thread.
    QObject FContext;
    std::unique_ptr<QSerialPort> FPort;
    std::unique_ptr<QTimer> FPollTimer;
    bool FInRequest = false;
    bool FInReading = false;
};

TSerialLinePortFactory& PortFactory() {
    static TSerialLinePortFactory factory;
    return factory;
}

}  // namespace

std::unique_ptr<TSerialLinePort> MakeQtSerialLinePort() {
    return std::make_unique<TQtSerialLinePort>();
}

void SetSerialLinePortFactory(TSerialLinePortFactory factory) {
    PortFactory() = std::move(factory);
}

std::unique_ptr<TSerialLinePort> MakeSerialLinePort() {
    return PortFactory() ? PortFactory()() : MakeQtSerialLinePort();
}
