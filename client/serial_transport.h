#pragma once

// Modbus RTU on a serial port (QSerialPort): 8 data bits, no flow control, DTR and RTS on, as the window
// opens a port. A port given as COMn is looked up as the window numbers ports at the first open; from
// then on the transport opens only the device the number named then, never what the number names
// later (another adapter, another module's pseudo-terminal). When the device goes away the port is
// closed at the first error, from the event loop (Qt 6.4 otherwise reports the error again and again),
// and `lost` is emitted; opening again is for the owner to try once MayBeBack() says the device is there.

#include "rtu_transport.h"

#include <QSerialPort>

#include <memory>
#include <optional>

namespace mv61q::client {

class SerialTransport final : public RtuTransport {
    Q_OBJECT

public:
    SerialTransport(Endpoint endpoint, LineCodes line, QObject* parent = nullptr);
    ~SerialTransport() override;

    void Open(OpenDone done) override;
    void Close() override;
    bool IsOpen() const override;
    bool OverNetwork() const override { return false; }
    ClientError ChangeLine(const LineCodes& line) override;
    bool MayBeBack() const override;
    QString Describe() const override;

    // The device path in use (or last used); empty before the first open.
    const QString& devicePath() const { return m_path; }

protected:
    void DiscardInput() override;
    void TakeArrived() override;

private:
    // The device path to open, or the reason there is none: what the endpoint names, or after the first
    // open the device it named then. `named`: the path before links are followed.
    QString ResolvePath(OpenFailure& failure, QString* named = nullptr) const;
    OpenFailure ApplyLine(const LineCodes& line);
    void OnError(QSerialPort::SerialPortError error);
    void FinishLoss(const QString& reason);
    // Closes the device, discarding unsent output, and forgets the exchange under way.
    void ReleasePort();

    std::unique_ptr<QSerialPort> m_port;
    QString m_path;
    // The device of the first open: its path as the endpoint named it (a pin's link stays a link) and
    // what the device was (DeviceStamp).
    struct FixedDevice {
        QString path;
        QString stamp;
    };
    std::optional<FixedDevice> m_fixed;
    bool m_losing = false;
};

} // namespace mv61q::client
