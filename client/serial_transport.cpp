#include "serial_transport.h"

#include "port_names.h"
#include "serial_devices.h"

#include <QFileInfo>

#ifndef Q_OS_WIN
#include <poll.h>
#include <termios.h>
#endif

namespace mv61q::client {

namespace {

QSerialPort::Parity QtParity(std::uint16_t code) {
    switch (code) {
    case 1:
        return QSerialPort::OddParity;
    case 2:
        return QSerialPort::EvenParity;
    default:
        return QSerialPort::NoParity;
    }
}

QSerialPort::StopBits QtStopBits(std::uint16_t code) {
    switch (code) {
    case 1:
        return QSerialPort::OneAndHalfStop;
    case 2:
        return QSerialPort::TwoStop;
    default:
        return QSerialPort::OneStop;
    }
}

ClientError OpenError(const OpenFailure& failure, const QString& port) {
    ClientError error = MakeError(ErrorKind::CannotOpen, DescribeOpenFailure(failure));
    if (!port.isEmpty() && !error.message.startsWith(port))
        error.message = port + QStringLiteral(": ") + error.message;
    error.openFailure = failure;
    return error;
}

} // namespace

SerialTransport::SerialTransport(Endpoint endpoint, LineCodes line, QObject* parent)
    : RtuTransport(std::move(endpoint), line, parent) {}

SerialTransport::~SerialTransport() {
    ReleasePort();
}

QString SerialTransport::ResolvePath(OpenFailure& failure, QString* named) const {
    const Endpoint& where = endpoint();
    QString path = m_fixed                  ? m_fixed->path
                   : where.portNumber != 0 ? DevicePathOfPort(where.portNumber)
                                           : QString::fromStdString(where.devicePath);
    if (named)
        *named = path;
    if (path.isEmpty()) {
        failure.kind = OpenFailureKind::NoSuchDevice;
        return {};
    }
#ifndef Q_OS_WIN
    // One name per device, as the window opens it, so that both meet the same lock.
    const QString canonical = QFileInfo(path).canonicalFilePath();
    failure = CheckBeforeOpen(canonical.isEmpty() ? path : canonical);
    if (failure.Failed()) {
        failure.device = path;
        return {};
    }
    // A device named by its own node must be the one opened first: a pseudo-terminal's node is given
    // to the next one made. A link (a /dev/serial/by-id name, a pinned link) names its device wherever
    // the device's node is now.
    if (m_fixed && !QFileInfo(m_fixed->path).isSymLink() && DeviceStamp(canonical) != m_fixed->stamp) {
        failure.kind = OpenFailureKind::NoSuchDevice;
        failure.device = path;
        return {};
    }
    path = canonical;
#endif
    return path;
}

void SerialTransport::Open(OpenDone done) {
    const auto finish = [this, done = std::move(done)](ClientError error) { OpenDoneLater(done, error); };
    const QString port = QString::fromStdString(endpoint().Text());
    if (IsOpen())
        return finish({});
    OpenFailure failure = CheckRate(BaudRateOfCode(line().baud).value_or(0));
    if (failure.Failed())
        return finish(OpenError(failure, port));
    QString named;
    const QString path = ResolvePath(failure, &named);
    if (failure.Failed()) {
        ClientError error = OpenError(failure, port);
        if (endpoint().portNumber != 0 && failure.kind == OpenFailureKind::NoSuchDevice)
            error.message = m_fixed ? QStringLiteral("%1: %2, the device it named when first opened, is gone")
                                          .arg(port, m_fixed->path)
                                    : QStringLiteral("%1 names no serial port ('mv61q-cli ports' lists them)").arg(port);
        return finish(error);
    }
    // A port whose loss is still being finished (its closing waits for the event loop) is let go first:
    // replacing it while the exchange still reads from it would leave the reader on a deleted device.
    if (m_port)
        ReleasePort();
    m_path = path;
    m_losing = false;
    m_port = std::make_unique<QSerialPort>(path);
    if (!m_port->open(QIODevice::ReadWrite)) {
        failure = ExplainOpenError(path, m_port->error(), m_port->errorString());
        m_port.reset();
        return finish(OpenError(failure, port));
    }
    failure = ApplyLine(line());
    if (failure.Failed()) {
        m_port->close();
        m_port.reset();
        return finish(OpenError(failure, port));
    }
    // Modem lines as the window sets them; a port without them (a pseudo-terminal) has nothing to set.
    m_port->setDataTerminalReady(true);
    m_port->setRequestToSend(true);
    m_port->clearError();
    m_port->clear(QSerialPort::AllDirections);
    connect(m_port.get(), &QSerialPort::errorOccurred, this, &SerialTransport::OnError);
    Attach(m_port.get());
    if (!m_fixed)
        m_fixed = FixedDevice{named, DeviceStamp(path)};
    finish({});
}

OpenFailure SerialTransport::ApplyLine(const LineCodes& line) {
    OpenFailure failure;
    const int rate = BaudRateOfCode(line.baud).value_or(0);
    const auto refuse = [&](QString setting) {
        failure.kind = OpenFailureKind::LineSettingRefused;
        failure.device = m_path;
        failure.setting = std::move(setting);
        failure.systemMessage = m_port->errorString();
        m_port->clearError();
        return failure;
    };
    if (!m_port->setBaudRate(rate))
        return refuse(QStringLiteral("baud rate %1").arg(rate));
    if (!m_port->setDataBits(QSerialPort::Data8))
        return refuse(QStringLiteral("8 data bits"));
    if (!m_port->setParity(QtParity(line.parity)))
        return refuse(QStringLiteral("parity %1").arg(QString::fromLatin1(ParityName(line.parity).data())));
    if (!m_port->setStopBits(QtStopBits(line.stopBits)))
        return refuse(QStringLiteral("%1 stop bits").arg(QString::fromLatin1(StopBitsName(line.stopBits).data())));
    if (!m_port->setFlowControl(QSerialPort::NoFlowControl))
        return refuse(QStringLiteral("no flow control"));
    return failure;
}

ClientError SerialTransport::ChangeLine(const LineCodes& newLine) {
    const QString port = QString::fromStdString(endpoint().Text());
    OpenFailure failure = CheckRate(BaudRateOfCode(newLine.baud).value_or(0));
    if (!failure.Failed() && !IsOpen())
        return MakeError(ErrorKind::PortLost, QStringLiteral("%1 is not open").arg(port));
    if (!failure.Failed())
        failure = ApplyLine(newLine);
    if (failure.Failed()) {
        if (IsOpen())
            ApplyLine(line()); // back to the settings that worked
        return OpenError(failure, port);
    }
    SetLine(newLine);
    DiscardInput();
    return {};
}

bool SerialTransport::IsOpen() const {
    return m_port && m_port->isOpen() && !m_losing;
}

bool SerialTransport::MayBeBack() const {
    OpenFailure failure;
    return !ResolvePath(failure).isEmpty();
}

QString SerialTransport::Describe() const {
    const QString text = QString::fromStdString(endpoint().Text());
    const QString line = QString::fromStdString(DescribeLine(this->line()));
    if (endpoint().portNumber != 0 && !m_path.isEmpty())
        return QStringLiteral("%1 (%2) at %3").arg(text, m_path, line);
    return QStringLiteral("%1 at %2").arg(text, line);
}

void SerialTransport::DiscardInput() {
    if (!IsOpen())
        return;
    m_port->clear(QSerialPort::Input);
    RtuTransport::DiscardInput();
}

void SerialTransport::TakeArrived() {
    if (!IsOpen())
        return;
    RtuTransport::TakeArrived();
    // Finding nothing is reported as a time-out error; it is none of the port's.
    if (m_port && m_port->error() == QSerialPort::TimeoutError)
        m_port->clearError();
}

void SerialTransport::ReleasePort() {
    Attach(nullptr);
    if (m_port) {
        disconnect(m_port.get(), nullptr, this, nullptr);
        if (m_port->isOpen()) {
            m_port->clear(QSerialPort::Output); // nothing unsent trails into the next user's line
            m_port->close();
        }
        m_port.reset();
    }
    m_losing = false;
    ResetExchange();
}

void SerialTransport::Close() {
    ReleasePort();
    FailAll(MakeError(ErrorKind::PortLost, QStringLiteral("%1 was closed").arg(QString::fromStdString(endpoint().Text()))));
}

void SerialTransport::OnError(QSerialPort::SerialPortError error) {
    // Qt Serial Port reports a read that found nothing as a read error: the bytes it was woken for were
    // flushed by DiscardInput before it read them, and a terminal in raw mode then reads 0 bytes. Its
    // error text comes from whatever errno was left behind, so only the line's own state tells this from
    // a device that went away: a hung-up line (unplugged, or the far side of a pseudo-terminal closed)
    // polls as hung up and refuses its settings to be read.
#ifdef Q_OS_WIN
    // Windows reports no such empty reads: a read or resource error there is the device going away.
    const auto lineThere = [] { return false; };
#else
    const auto lineThere = [this] {
        const int fd = static_cast<int>(m_port->handle());
        pollfd line{fd, POLLIN, 0};
        termios settings{};
        const bool hungUp = ::poll(&line, 1, 0) > 0 && (line.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0;
        return !hungUp && ::tcgetattr(fd, &settings) == 0;
    };
#endif
    if ((error == QSerialPort::ReadError || error == QSerialPort::ResourceError) && m_port && m_port->isOpen() &&
        lineThere()) {
        m_port->clearError();
        // After such a read Qt may stop watching the port (it takes it for a resource error); a read
        // through the port starts the watch again and takes anything that came meanwhile.
        QMetaObject::invokeMethod(this, [this] {
            if (m_port && m_port->isOpen() && !m_losing)
                OnReadyRead();
        }, Qt::QueuedConnection);
        return;
    }
    if (!IsDeviceLoss(error) || m_losing || !m_port)
        return;
    m_losing = true;
    const QString reason = m_port->errorString();
    // Closing from inside Qt Serial Port's own error report is unsafe; the next pass of the event loop
    // does it, which also ends the stream of repeated errors.
    QMetaObject::invokeMethod(this, [this, reason] { FinishLoss(reason); }, Qt::QueuedConnection);
}

void SerialTransport::FinishLoss(const QString& reason) {
    if (!m_losing)
        return;
    ReleasePort();
    QString port = QString::fromStdString(endpoint().Text());
    if (endpoint().portNumber != 0 && m_fixed)
        port += QStringLiteral(" (%1)").arg(m_fixed->path); // the device awaited, whatever the number names later
    ReportLoss(MakeError(ErrorKind::PortLost, QStringLiteral("%1 went away (%2)").arg(port, reason)));
}

} // namespace mv61q::client
