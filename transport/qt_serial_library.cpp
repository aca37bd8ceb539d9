#include "qt_serial_library.h"

#include "global_tables.h"
#include "open_failure.h"
#include "port_numbering.h"
#include "serial_devices.h"
#include "settings_store.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QSerialPort>
#include <QSerialPortInfo>
#include <QSettings>

#include <algorithm>
#include <cstring>

namespace mv61q {

struct QtSerialLibrary::OpenPort {
    std::unique_ptr<QSerialPort> serial;
    QString path;
    std::int32_t writeTimeoutMs = DefaultWriteTimeoutMs;
    bool lost = false;  // the device went away; closed once the loss is handled
    QByteArray salvage; // bytes received before the loss that nobody has read yet
};

namespace {

// Line-mode word: data-bit code in bits 0-1, stop-bit code in bit 2, parity code in bits 3-5.
constexpr int DataBitsMask = 0x03;
constexpr int TwoStopBits = 0x04;
constexpr int ParityMask = 0x38;

// Flow-control word: hardware handshake in bits 0-1 (CTS, RTS), software in bits 2-3 (XON/XOFF).
constexpr int HardwareFlow = 0x03;
constexpr int SoftwareFlow = 0x0C;

QString ParityName(QSerialPort::Parity parity) {
    switch (parity) {
    case QSerialPort::OddParity:
        return QStringLiteral("odd");
    case QSerialPort::EvenParity:
        return QStringLiteral("even");
    case QSerialPort::MarkParity:
        return QStringLiteral("mark");
    case QSerialPort::SpaceParity:
        return QStringLiteral("space");
    default:
        return QStringLiteral("none");
    }
}

// DTR and RTS: a port without modem lines refuses the request as unsupported; there is nothing to set.
// On Windows the drivers of such ports (virtual COM ports; Wine's ports on a pseudo-terminal) refuse it
// with errors of their own choosing: anything but a device that went away means the same there.
bool NoModemLines(QSerialPort& serial) {
#ifdef Q_OS_WIN
    if (serial.error() == QSerialPort::NoError || IsDeviceLoss(serial.error()))
        return false;
#else
    if (serial.error() != QSerialPort::UnsupportedOperationError)
        return false;
#endif
    serial.clearError();
    return true;
}

} // namespace

QtSerialLibrary::QtSerialLibrary(std::function<QStringList()> systemPorts)
    : m_listSystemPorts(std::move(systemPorts)) {
    Global::InitCodeTables();
    if (!m_listSystemPorts) {
        m_listSystemPorts = [] {
            QStringList paths;
            for (const QSerialPortInfo& info : QSerialPortInfo::availablePorts()) {
#ifdef Q_OS_WIN
                paths << info.portName(); // "COM3": the name a Windows user knows the port by
#else
                paths << info.systemLocation();
#endif
            }
            return paths;
        };
    }
}

QtSerialLibrary::~QtSerialLibrary() = default;

const QStringList& QtSerialLibrary::SystemPorts() {
    if (!m_systemPortsAge.isValid() || m_systemPortsAge.elapsed() > SystemListReuseMs) {
        m_systemPorts = m_listSystemPorts();
        m_systemPortsAge.start();
    }
    return m_systemPorts;
}

PortMap QtSerialLibrary::CurrentNumbers() {
#ifdef Q_OS_WIN
    return NumberComPorts(SystemPorts());
#else
    const PortMap pins = ReadPortPins(*OpenSettings());
    return AssignPortNumbers(SystemPorts(), pins, [](const QString& path) {
        const QString device = QFileInfo(path).canonicalFilePath();
        return device.isEmpty() ? path : device;
    });
#endif
}

void QtSerialLibrary::RememberPortNumbers() {
    std::map<int, FixedPort> fixed;
    for (const auto& [number, path] : CurrentNumbers())
        fixed[number] = {path, DeviceStamp(path)};
    m_fixedNumbers = std::move(fixed);
}

QString QtSerialLibrary::PortPath(int port) {
    if (port < FirstPortNumber || port > LastPortNumber)
        return {};
    if (m_fixedNumbers) {
        const auto found = m_fixedNumbers->find(port);
        return found != m_fixedNumbers->end() ? found->second.path : QString();
    }
    const PortMap numbers = CurrentNumbers();
    const auto found = numbers.find(port);
    return found != numbers.end() ? found->second : QString();
}

bool QtSerialLibrary::StillTheListedDevice(int port, const QString& path) const {
    if (!m_fixedNumbers)
        return true;
    const auto found = m_fixedNumbers->find(port);
    return found != m_fixedNumbers->end() && !found->second.stamp.isEmpty() &&
           DeviceStamp(path) == found->second.stamp;
}

QtSerialLibrary::OpenPort* QtSerialLibrary::Find(int port) {
    const auto found = m_ports.find(port);
    return found != m_ports.end() ? found->second.get() : nullptr;
}

QtSerialLibrary::OpenPort* QtSerialLibrary::Usable(int port, int& code) {
    OpenPort* entry = Find(port);
    code = entry == nullptr ? sio::BadPort : entry->lost ? sio::PortLost : sio::OK;
    return code == sio::OK ? entry : nullptr;
}

int QtSerialLibrary::sio_open(int port) {
    m_failures.erase(port);
    if (Find(port) != nullptr) { // already open here
        OpenFailure held;
        held.kind = OpenFailureKind::Busy;
        held.device = PortPath(port);
        held.holderPid = QCoreApplication::applicationPid();
        return Refuse(port, held, sio::OpenFailed);
    }
    QString path = PortPath(port);
    if (path.isEmpty()) {
        OpenFailure none;
        none.kind = OpenFailureKind::NoSuchDevice;
        return Refuse(port, none, sio::BadPort);
    }
#ifndef Q_OS_WIN
    // One name per device, so that the lock file is the same whichever link a pin uses. A device
    // that has gone since the number was fixed opens nothing, not what the number names now.
    const QString canonical = QFileInfo(path).canonicalFilePath();
    if (OpenFailure before = CheckBeforeOpen(canonical.isEmpty() ? path : canonical); before.Failed())
        return Refuse(port, before, sio::OpenFailed);
    path = canonical;
#endif
    // (On Windows a COM name is no file to check: the open itself says what is wrong.)
    if (!StillTheListedDevice(port, path)) {
        OpenFailure gone;
        gone.kind = OpenFailureKind::NoSuchDevice; // the listed device went; another took its name
        gone.device = path;
        return Refuse(port, gone, sio::OpenFailed);
    }
    auto entry = std::make_unique<OpenPort>();
    entry->serial = std::make_unique<QSerialPort>(path);
    entry->path = path;
    if (!entry->serial->open(QIODevice::ReadWrite))
        return Refuse(port, ExplainOpenError(path, entry->serial->error(), entry->serial->errorString()),
                      sio::OpenFailed);
    QSerialPort* serial = entry->serial.get();
    QObject::connect(serial, &QSerialPort::errorOccurred, serial, [this, port, serial](auto error) {
        if (IsDeviceLoss(error))
            OnLoss(port, serial);
    });
    m_ports[port] = std::move(entry);
    return sio::OK;
}

int QtSerialLibrary::Refuse(int port, OpenFailure failure, int code) {
    m_failures[port] = std::move(failure);
    return code;
}

int QtSerialLibrary::RefuseSetting(int port, OpenPort& entry, const QString& setting) {
    OpenFailure refused;
    refused.kind = OpenFailureKind::LineSettingRefused;
    refused.device = entry.path;
    refused.setting = setting;
    refused.systemMessage = entry.serial->errorString();
    entry.serial->clearError();
    return Refuse(port, refused, sio::IoError);
}

bool QtSerialLibrary::LastFailure(int port, OpenFailure& failure) const {
    const auto found = m_failures.find(port);
    if (found == m_failures.end())
        return false;
    failure = found->second;
    return true;
}

// Called from inside Qt Serial Port's own error report: only mark the loss here, and close the
// device from the event loop right after, which also ends the stream of repeated read errors.
void QtSerialLibrary::OnLoss(int port, const QSerialPort* serial) {
    OpenPort* entry = Find(port);
    if (entry == nullptr || entry->serial.get() != serial || entry->lost)
        return;
    entry->lost = true;
    QSerialPort* device = entry->serial.get();
    QMetaObject::invokeMethod(
        device,
        [this, port, device] {
            if (OpenPort* same = Find(port); same != nullptr && same->serial.get() == device)
                FinishLoss(*same);
        },
        Qt::QueuedConnection);
}

void QtSerialLibrary::FinishLoss(OpenPort& entry) {
    if (!entry.serial->isOpen())
        return;
    entry.salvage.append(entry.serial->readAll());
    entry.serial->close();
}

int QtSerialLibrary::sio_close(int port) {
    // Output not yet sent is dropped, as Qt's own RTU client clears the port before each request. On a
    // serial line nothing is left (writes wait until the bytes are out); on a pseudo-terminal this takes
    // back a request that the other side has not read yet, which a wire would have carried at the old
    // line settings.
    if (OpenPort* entry = Find(port); entry != nullptr && !entry->lost)
        entry->serial->clear(QSerialPort::Output);
    return m_ports.erase(port) != 0 ? sio::OK : sio::BadPort;
}

int QtSerialLibrary::sio_ioctl(int port, int baud, int mode) {
    int code = sio::OK;
    OpenPort* entry = Usable(port, code);
    if (entry == nullptr)
        return code;
    const std::int32_t rate = Global::CodeToBaud(baud);
    if (rate <= 0 || (mode & ~(DataBitsMask | TwoStopBits | ParityMask)) != 0)
        return sio::BadParam;

    QSerialPort::Parity parity = QSerialPort::NoParity;
    switch (mode & ParityMask) {
    case 0x00:
        parity = QSerialPort::NoParity;
        break;
    case 0x08:
        parity = QSerialPort::OddParity;
        break;
    case 0x18:
        parity = QSerialPort::EvenParity;
        break;
    case 0x28:
        parity = QSerialPort::MarkParity;
        break;
    case 0x38:
        parity = QSerialPort::SpaceParity;
        break;
    default:
        return sio::BadParam; // 0x10, 0x20, 0x30 name no parity
    }
    const auto dataBits = static_cast<QSerialPort::DataBits>(QSerialPort::Data5 + (mode & DataBitsMask));
    const auto stopBits = (mode & TwoStopBits) != 0 ? QSerialPort::TwoStop : QSerialPort::OneStop;

    // Each setting in turn, so that a refusal names the one the device would not take.
    QSerialPort& serial = *entry->serial;
    if (!serial.setBaudRate(rate))
        return RefuseSetting(port, *entry, QStringLiteral("baud rate %1").arg(rate));
    if (!serial.setDataBits(dataBits))
        return RefuseSetting(port, *entry, QStringLiteral("%1 data bits").arg(static_cast<int>(dataBits)));
    if (!serial.setParity(parity))
        return RefuseSetting(port, *entry, QStringLiteral("parity %1").arg(ParityName(parity)));
    if (!serial.setStopBits(stopBits))
        return RefuseSetting(port, *entry,
                             QStringLiteral("%1 stop bits").arg(stopBits == QSerialPort::TwoStop ? 2 : 1));
    return sio::OK;
}

int QtSerialLibrary::sio_flowctrl(int port, int mode) {
    int code = sio::OK;
    OpenPort* entry = Usable(port, code);
    if (entry == nullptr)
        return code;
    const bool hardware = (mode & HardwareFlow) != 0;
    const bool software = (mode & SoftwareFlow) != 0;
    if ((mode & ~(HardwareFlow | SoftwareFlow)) != 0 || (hardware && software))
        return sio::BadParam; // Qt Serial Port offers one kind of handshake at a time
    const auto flow = hardware   ? QSerialPort::HardwareControl
                      : software ? QSerialPort::SoftwareControl
                                 : QSerialPort::NoFlowControl;
    if (!entry->serial->setFlowControl(flow))
        return RefuseSetting(port, *entry, QStringLiteral("flow control"));
    return sio::OK;
}

int QtSerialLibrary::sio_DTR(int port, int state) {
    int code = sio::OK;
    OpenPort* entry = Usable(port, code);
    if (entry == nullptr)
        return code;
    if (!entry->serial->setDataTerminalReady(state != 0) && !NoModemLines(*entry->serial))
        return RefuseSetting(port, *entry, QStringLiteral("DTR"));
    return sio::OK;
}

int QtSerialLibrary::sio_RTS(int port, int state) {
    int code = sio::OK;
    OpenPort* entry = Usable(port, code);
    if (entry == nullptr)
        return code;
    if (!entry->serial->setRequestToSend(state != 0) && !NoModemLines(*entry->serial))
        return RefuseSetting(port, *entry, QStringLiteral("RTS"));
    return sio::OK;
}

int QtSerialLibrary::sio_getbaud(int port) {
    int code = sio::OK;
    OpenPort* entry = Usable(port, code);
    return entry != nullptr ? static_cast<int>(entry->serial->baudRate()) : code;
}

int QtSerialLibrary::sio_read(int port, std::uint8_t* buf, int len) {
    OpenPort* entry = Find(port);
    if (entry == nullptr)
        return sio::BadPort;
    if (buf == nullptr || len < 0)
        return sio::BadParam;
    if (entry->lost) {
        FinishLoss(*entry);
        if (entry->salvage.isEmpty()) {
            m_ports.erase(port); // reported once; from now on the number is simply not open
            return sio::PortLost;
        }
        const int count = static_cast<int>(std::min<qsizetype>(len, entry->salvage.size()));
        std::memcpy(buf, entry->salvage.constData(), static_cast<std::size_t>(count));
        entry->salvage.remove(0, count);
        return count;
    }
    const qint64 count = entry->serial->read(reinterpret_cast<char*>(buf), len);
    return count < 0 ? sio::IoError : static_cast<int>(count);
}

int QtSerialLibrary::sio_write(int port, const std::uint8_t* buf, int len) {
    int code = sio::OK;
    OpenPort* entry = Usable(port, code);
    if (entry == nullptr)
        return code;
    if (len <= 0)
        return 0;
    if (buf == nullptr)
        return sio::BadParam;
    QSerialPort& serial = *entry->serial;
    if (serial.write(reinterpret_cast<const char*>(buf), len) < 0) {
        serial.clearError();
        return sio::IoError;
    }
    QElapsedTimer waited;
    waited.start();
    bool tried = false; // a timeout of 0 still gets one attempt that does not wait
    while (serial.bytesToWrite() > 0 && !entry->lost) {
        const qint64 left = entry->writeTimeoutMs - waited.elapsed();
        if (left <= 0 && tried)
            break;
        serial.clearError();
        const bool progressed = serial.waitForBytesWritten(static_cast<int>(std::max<qint64>(left, 0)));
        tried = true;
        if (!progressed && serial.error() != QSerialPort::TimeoutError)
            break;
    }
    if (entry->lost)
        return sio::PortLost;
    const qint64 unsent = serial.bytesToWrite();
    serial.clearError();
    if (unsent > 0)
        serial.clear(QSerialPort::Output); // not sent in time: dropped, not left to trail into later frames
    return static_cast<int>(len - unsent);
}

int QtSerialLibrary::sio_GetWriteTimeouts(int port, std::int32_t& totalTimeoutMs) {
    int code = sio::OK;
    OpenPort* entry = Usable(port, code);
    if (entry != nullptr)
        totalTimeoutMs = entry->writeTimeoutMs;
    return code;
}

int QtSerialLibrary::sio_SetWriteTimeouts(int port, std::int32_t totalTimeoutMs) {
    int code = sio::OK;
    OpenPort* entry = Usable(port, code);
    if (entry == nullptr)
        return code;
    if (totalTimeoutMs < 0)
        return sio::BadParam;
    entry->writeTimeoutMs = totalTimeoutMs;
    return sio::OK;
}

} // namespace mv61q
