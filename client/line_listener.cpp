#include "line_listener.h"

#include <chrono>

#ifndef Q_OS_WIN
#include <poll.h>
#include <termios.h>
#endif

namespace mv61q::client {

LineListener::LineListener(QObject* parent) : QObject(parent) {
    connect(&m_port, &QSerialPort::readyRead, this, &LineListener::Read);
    connect(&m_port, &QSerialPort::errorOccurred, this, &LineListener::OnError);
    connect(&m_tick, &QTimer::timeout, this, &LineListener::Tick);
}

LineListener::~LineListener() {
    Close();
}

BusTime LineListener::Now() {
    return std::chrono::duration_cast<BusTime>(std::chrono::steady_clock::now().time_since_epoch());
}

OpenFailure LineListener::Open(const QString& devicePath, const LineCodes& line, bool autoBaud,
                               const std::vector<int>& rates) {
    Close();
    m_path = devicePath;
    m_line = line;
    m_lost = false;
    m_tries = 0;
    m_search.reset();
    if (autoBaud) {
        std::vector<int> usable;
        for (int rate : rates)
            if (!CheckRate(rate).Failed())
                usable.push_back(rate);
        if (usable.empty())
            usable.push_back(BaudRateOfCode(line.baud).value_or(9600));
        m_search.emplace(SearchPlan(usable, line.stopBits), Now());
    }
    // Read only: nothing can be written. DTR and RTS are left as the system sets them at open.
    m_port.setPortName(devicePath);
    if (!m_port.open(QIODevice::ReadOnly))
        return ExplainOpenError(devicePath, m_port.error(), m_port.errorString());
    if (const OpenFailure refused = ApplyLine(Line()); refused.Failed()) {
        m_port.close();
        return refused;
    }
    m_port.clear(QSerialPort::Input); // bytes from before are of unknown time
    m_decoder = BusDecoder({Line()});
    return {};
}

void LineListener::Start() {
    m_tick.start(TickMs);
}

std::vector<BusEvent> LineListener::Finish() {
    m_tick.stop();
    if (m_port.isOpen())
        m_port.waitForReadyRead(0); // what came before the stop is still told
    Read();
    std::vector<BusEvent> rest;
    if (!m_search)
        rest = m_decoder.Finish(Now());
    else
        m_tries = m_search->Tries();
    Close();
    return rest;
}

void LineListener::Close() {
    m_tick.stop();
    if (m_port.isOpen())
        m_port.close();
}

OpenFailure LineListener::ApplyLine(const LineCodes& line) {
    OpenFailure failure;
    const auto refuse = [&](const QString& setting) {
        failure.kind = OpenFailureKind::LineSettingRefused;
        failure.device = m_path;
        failure.setting = setting;
        failure.systemMessage = m_port.errorString();
        m_port.clearError();
        return failure;
    };
    const int rate = BaudRateOfCode(line.baud).value_or(9600);
    if (!m_port.setBaudRate(rate))
        return refuse(QStringLiteral("baud rate %1").arg(rate));
    if (!m_port.setDataBits(QSerialPort::Data8))
        return refuse(QStringLiteral("8 data bits"));
    const auto parity = line.parity == 1 ? QSerialPort::OddParity
                                         : line.parity == 2 ? QSerialPort::EvenParity : QSerialPort::NoParity;
    if (!m_port.setParity(parity))
        return refuse(QStringLiteral("parity %1").arg(QString::fromLatin1(ParityName(line.parity).data())));
    if (!m_port.setStopBits(line.stopBits == 2 ? QSerialPort::TwoStop : QSerialPort::OneStop))
        return refuse(QStringLiteral("stop bits"));
    if (!m_port.setFlowControl(QSerialPort::NoFlowControl))
        return refuse(QStringLiteral("no flow control"));
    return failure;
}

void LineListener::Read() {
    if (!m_port.isOpen())
        return;
    const QByteArray data = m_port.readAll();
    if (data.isEmpty())
        return;
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(data.constData());
    if (m_search)
        m_search->Add(bytes, static_cast<std::size_t>(data.size()), Now());
    else
        Tell(m_decoder.Add(bytes, static_cast<std::size_t>(data.size()), Now()));
}

void LineListener::Tick() {
    // What the system already holds comes first: a busy machine may run this timer before the port's
    // notice of bytes that came in time.
    if (m_port.isOpen())
        m_port.waitForReadyRead(0);
    Read();
    if (!m_port.isOpen() || !m_tick.isActive())
        return;
    if (!m_search)
        return Tell(m_decoder.Idle(Now()));
    switch (m_search->Judge(Now())) {
    case LineSearch::Step::Listen:
        return;
    case LineSearch::Step::Found: {
        m_line = m_search->Current();
        m_tries = m_search->Tries();
        m_decoder = std::move(m_search->Decoder());
        std::vector<BusEvent> heard = m_search->TakeEvents();
        m_search.reset();
        emit found(m_line);
        return Tell(std::move(heard));
    }
    case LineSearch::Step::Next:
        return TryNext();
    }
}

void LineListener::TryNext() {
    for (std::size_t tried = 0; tried < m_search->PlanSize(); ++tried) {
        const LineCodes& line = m_search->Advance(Now());
        if (const OpenFailure refused = ApplyLine(line); refused.Failed()) {
            emit settingRefused(refused);
            continue;
        }
        m_port.clear(QSerialPort::Input);
        m_port.readAll(); // bytes heard at the setting before
        emit trying(line);
        return;
    }
    m_tick.stop();
    emit searchFailed();
}

void LineListener::Tell(std::vector<BusEvent> events) {
    if (!events.empty())
        emit heard(events);
}

void LineListener::OnError(QSerialPort::SerialPortError error) {
    if (error == QSerialPort::NoError || error == QSerialPort::TimeoutError || m_lost)
        return;
    // Qt reports a read that found nothing as a read error; only a line that is gone is a loss.
#ifdef Q_OS_WIN
    // Windows reports no such empty reads: only an error that is a device loss ends the listening.
    const bool there = m_port.isOpen();
#else
    const int fd = static_cast<int>(m_port.handle());
    pollfd line{fd, POLLIN, 0};
    termios settings{};
    const bool there = m_port.isOpen() &&
                       !(::poll(&line, 1, 0) > 0 && (line.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0) &&
                       ::tcgetattr(fd, &settings) == 0;
#endif
    if (there && !IsDeviceLoss(error)) {
        m_port.clearError();
        return;
    }
    m_lost = true;
    m_tick.stop();
    const QString message = QStringLiteral("%1 went away (%2)").arg(m_path, m_port.errorString());
    // Closing from inside Qt Serial Port's own error report is unsafe: the port is closed afterwards.
    QMetaObject::invokeMethod(this, [this, message] {
        Read(); // what the port still held
        Close();
        emit lost(message);
    }, Qt::QueuedConnection);
}

} // namespace mv61q::client
