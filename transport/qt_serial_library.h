#pragma once

// The serial library layer on Qt Serial Port, for Linux and Windows alike. Ports are addressed by
// number (see port_numbering.h; on Windows the system's COM<n>, by the names it lists). RememberPortNumbers fixes the number -> device map as the port
// list is built (the pins read once from the settings store); until then the map is worked out
// again at every sio_open.
//
// Behaviour the port object relies on:
// - sio_open fails for a number that names no device, a device that has gone since the numbers were
//   fixed, a device in use (Qt's lock file and exclusive tty access), a device that cannot be a
//   serial line (serial_devices.h; checked before anything is opened), and a number this layer
//   already has open.
// - sio_DTR/sio_RTS on a port without modem lines (a pseudo-terminal) succeed: nothing to set.
// - sio_read returns at once with what the event loop has received; sio_write waits at most the
//   port's write timeout and drops what could not go out in that time.
// - A device that goes away while open (adapter pulled, far side of a pseudo-terminal closed) is
//   closed at its first error; sio_read then hands out the bytes received before the loss and after
//   them returns sio::PortLost once; the number then counts as not open.

#include "open_failure.h"
#include "serial_library.h"

#include <QElapsedTimer>
#include <QString>
#include <QStringList>

#include <functional>
#include <map>
#include <memory>
#include <optional>

class QSerialPort;

namespace mv61q {

class QtSerialLibrary : public SerialLibrary {
public:
    // Write timeout of a freshly opened port, so that no write can wait for ever.
    static constexpr std::int32_t DefaultWriteTimeoutMs = 1000;
    // How long the list of system devices is reused between opens (probing 100 numbers would
    // otherwise enumerate the devices 100 times).
    static constexpr int SystemListReuseMs = 1000;

    // systemPorts lists the device paths the system offers; by default Qt's list of serial ports.
    explicit QtSerialLibrary(std::function<QStringList()> systemPorts = {});
    ~QtSerialLibrary() override;
    QtSerialLibrary(const QtSerialLibrary&) = delete;
    QtSerialLibrary& operator=(const QtSerialLibrary&) = delete;

    void RememberPortNumbers() override;
    int sio_open(int port) override;
    int sio_close(int port) override;
    int sio_ioctl(int port, int baud, int mode) override;
    int sio_flowctrl(int port, int mode) override;
    int sio_DTR(int port, int state) override;
    int sio_RTS(int port, int state) override;
    int sio_getbaud(int port) override;
    int sio_read(int port, std::uint8_t* buf, int len) override;
    int sio_write(int port, const std::uint8_t* buf, int len) override;
    int sio_GetWriteTimeouts(int port, std::int32_t& totalTimeoutMs) override;
    int sio_SetWriteTimeouts(int port, std::int32_t totalTimeoutMs) override;
    bool LastFailure(int port, OpenFailure& failure) const override;

    // The device path behind a port number: the one fixed by RememberPortNumbers, else the one it
    // names right now; empty when the number names none.
    QString PortPath(int port);

private:
    struct OpenPort;

    OpenPort* Find(int port);
    // The open port for a configuring call, or the code to return instead.
    OpenPort* Usable(int port, int& code);
    const QStringList& SystemPorts();
    // Port number -> device path as the pins and the system's devices stand now.
    std::map<int, QString> CurrentNumbers();
    void OnLoss(int port, const QSerialPort* serial);
    void FinishLoss(OpenPort& entry);
    // Records why a call on `port` failed and returns `code`.
    int Refuse(int port, OpenFailure failure, int code);
    // A line setting the device refused (setting names which), recorded as the port's failure.
    int RefuseSetting(int port, OpenPort& entry, const QString& setting);

    std::function<QStringList()> m_listSystemPorts;
    QStringList m_systemPorts;
    QElapsedTimer m_systemPortsAge;
    // False when the numbers were fixed and `path` is no longer the device that `port` stood for then.
    bool StillTheListedDevice(int port, const QString& path) const;

    struct FixedPort {
        QString path;
        QString stamp; // DeviceStamp when the numbers were fixed
    };
    std::map<int, std::unique_ptr<OpenPort>> m_ports;
    std::optional<std::map<int, FixedPort>> m_fixedNumbers;
    std::map<int, OpenFailure> m_failures; // the last failure of each port number
};

} // namespace mv61q
