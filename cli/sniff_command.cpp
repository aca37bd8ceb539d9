#include "sniff_command.h"

#include "bus_text.h"
#include "commands.h"
#include "line_search.h"
#include "open_failure.h"
#include "output.h"
#include "port_names.h"
#include "rtu_capture.h"
#include "sniff_output.h"
#include "stop_signals.h"

#include <QEventLoop>
#include <QFileInfo>
#include <QSerialPort>
#include <QTimer>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <set>
#include <unistd.h>
#ifndef Q_OS_WIN
#include <poll.h>
#include <termios.h>
#endif

namespace mv61q::cli {

namespace {

using FilePointer = std::unique_ptr<std::FILE, int (*)(std::FILE*)>;

// How often the line is looked at when nothing comes: for requests without an answer, and --baud auto.
constexpr int TickMs = 50;

int Report(const QString& message, int code = exit_code::Done) {
    std::fprintf(stderr, "mv61q-cli: %s\n", message.toUtf8().constData());
    std::fflush(stderr);
    return code;
}

BusTime Now() {
    return std::chrono::duration_cast<BusTime>(std::chrono::steady_clock::now().time_since_epoch());
}

QString LineText(const LineCodes& line) {
    return QString::fromStdString(DescribeLine(line));
}

QString SystemError() {
    return QString::fromLocal8Bit(std::strerror(errno));
}

FilePointer NoFile() {
    return {nullptr, &std::fclose};
}

class Sniffer {
public:
    explicit Sniffer(const Invocation& run) : m_run(run), m_out(stdout), m_file(NoFile()), m_capture(NoFile()) {}

    int Run() {
        if (!m_run.port->IsSerial())
            return Report(QStringLiteral("sniff listens on a serial port (COMn or a device path), not on %1")
                              .arg(QString::fromStdString(m_run.port->Text())),
                          exit_code::BadUsage);
        // Files are checked first and written only once the port is open: a port that cannot be opened
        // leaves them as they were.
        if (int status = CheckFiles(); status != exit_code::Done)
            return status;
        if (int status = OpenPort(); status != exit_code::Done)
            return status;
        if (int status = OpenFiles(); status != exit_code::Done)
            return status;
        return Listen();
    }

private:
    // A capture goes on where a capture of ours ends; any other file is kept as it is. A FIFO (for a
    // live Wireshark) or a device is written as a stream.
    int CheckFiles() {
        const QString output = QString::fromStdString(m_run.output);
        const QString capture = QString::fromStdString(m_run.pcap);
        if (!output.isEmpty() && !capture.isEmpty() &&
            (output == capture || (QFileInfo::exists(output) &&
                                   QFileInfo(output).canonicalFilePath() == QFileInfo(capture).canonicalFilePath())))
            return Report(QStringLiteral("--output and --pcap name one file (%1)").arg(output), exit_code::BadUsage);
        const QFileInfo info(capture);
        if (capture.isEmpty() || !info.isFile() || info.size() == 0)
            return exit_code::Done;
        Bytes header(24);
        const FilePointer existing(std::fopen(m_run.pcap.c_str(), "rb"), &std::fclose);
        if (!existing || std::fread(header.data(), 1, header.size(), existing.get()) != header.size() ||
            !IsCaptureFileHeader(header))
            return Report(QStringLiteral("%1 holds something else than a capture of mv61q-cli; it is left as it is "
                                         "(give --pcap another file)")
                              .arg(capture),
                          exit_code::OutputFailed);
        m_captureContinues = true;
        return exit_code::Done;
    }

    int OpenFiles() {
        if (!m_run.output.empty()) {
            m_file = FilePointer(std::fopen(m_run.output.c_str(), "a"), &std::fclose);
            if (!m_file)
                return Report(QStringLiteral("cannot write %1: %2").arg(QString::fromStdString(m_run.output), SystemError()),
                              exit_code::OutputFailed);
            m_out = Sink(m_file.get());
        }
        // A header only at the top of a file, as watch writes its rows.
        if (!m_file || std::ftell(m_file.get()) == 0)
            m_out.Write(SniffHeader(m_run.format));
        if (m_run.pcap.empty())
            return exit_code::Done;
        m_capture = FilePointer(std::fopen(m_run.pcap.c_str(), "ab"), &std::fclose);
        if (!m_capture)
            return Report(QStringLiteral("cannot write %1: %2").arg(QString::fromStdString(m_run.pcap), SystemError()),
                          exit_code::OutputFailed);
        return m_captureContinues ? exit_code::Done : WriteCapture(CaptureFileHeader());
    }

    int WriteCapture(const Bytes& bytes) {
        if (std::fwrite(bytes.data(), 1, bytes.size(), m_capture.get()) != bytes.size() ||
            std::fflush(m_capture.get()) != 0) {
            m_status = Report(QStringLiteral("cannot write the capture %1: %2")
                                  .arg(QString::fromStdString(m_run.pcap), SystemError()),
                              exit_code::OutputFailed);
            m_capture.reset();
            Stop();
        }
        return m_status;
    }

    int OpenPort() {
        const client::Endpoint& where = *m_run.port;
        const QString name = QString::fromStdString(where.Text());
        m_path = where.portNumber != 0 ? client::DevicePathOfPort(where.portNumber)
                                       : QString::fromStdString(where.devicePath);
        if (m_path.isEmpty())
            return Report(QStringLiteral("%1 names no serial port ('mv61q-cli ports' lists them)").arg(name),
                          exit_code::CannotOpen);
        OpenFailure failure = CheckBeforeOpen(QFileInfo(m_path).canonicalFilePath().isEmpty()
                                                  ? m_path
                                                  : QFileInfo(m_path).canonicalFilePath());
        if (failure.Failed())
            return Report(DescribeOpenFailure(failure), exit_code::CannotOpen);
        if (m_run.autoBaud) {
            std::vector<int> rates;
            for (int rate : SearchRates)
                if (!CheckRate(rate).Failed())
                    rates.push_back(rate);
            m_search.emplace(SearchPlan(rates, m_run.line.stopBits), Now());
        }
        // Read only: nothing can be written. DTR and RTS are left as the system sets them at open.
        m_port.setPortName(m_path);
        if (!m_port.open(QIODevice::ReadOnly))
            return Report(DescribeOpenFailure(ExplainOpenError(m_path, m_port.error(), m_port.errorString())),
                          exit_code::CannotOpen);
        const LineCodes line = m_search ? m_search->Current() : m_run.line;
        if (const OpenFailure refused = ApplyLine(line); refused.Failed())
            return Report(DescribeOpenFailure(refused), exit_code::CannotOpen);
        m_port.clear(QSerialPort::Input); // bytes from before are of unknown time
        m_decoder = BusDecoder({line});
        if (m_search)
            Report(QStringLiteral("listening on %1 for the line's settings (--baud auto); nothing is sent").arg(m_path));
        else
            Report(QStringLiteral("listening on %1 at %2; nothing is sent (Ctrl-C ends and prints the figures)")
                       .arg(m_path, LineText(line)));
        return exit_code::Done;
    }

    OpenFailure ApplyLine(const LineCodes& line) {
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

    int Listen() {
        StopSignals stop;
        QTimer tick;
        QObject::connect(&m_port, &QSerialPort::readyRead, &m_loop, [this] { Read(); });
        QObject::connect(&m_port, &QSerialPort::errorOccurred, &m_loop,
                         [this](QSerialPort::SerialPortError error) { OnError(error); });
        QObject::connect(&tick, &QTimer::timeout, &m_loop, [this] { Tick(); });
        QObject::connect(&stop, &StopSignals::stopRequested, &m_loop, [this] { Stop(); });
        if (m_run.listenSeconds)
            QTimer::singleShot(static_cast<int>(*m_run.listenSeconds * 1000), &m_loop, [this] { Stop(); });
        m_startedAt = Now();
        m_startedWall = QDateTime::currentDateTime();
        tick.start(TickMs);
        if (m_status == exit_code::Done)
            m_loop.exec();
        tick.stop();
        if (m_port.isOpen())
            m_port.waitForReadyRead(0); // what came before the stop is still told
        Read();
        return Finish();
    }

    void Stop() {
        m_stopping = true;
        m_loop.quit();
    }

    void Read() {
        if (!m_port.isOpen())
            return;
        const QByteArray data = m_port.readAll();
        if (data.isEmpty())
            return;
        const auto* bytes = reinterpret_cast<const std::uint8_t*>(data.constData());
        if (m_search)
            m_search->Add(bytes, static_cast<std::size_t>(data.size()), Now());
        else
            Handle(m_decoder.Add(bytes, static_cast<std::size_t>(data.size()), Now()));
    }

    void Tick() {
        // What the system already holds comes first: a busy machine may run this timer before the port's
        // notice of bytes that came in time.
        if (m_port.isOpen())
            m_port.waitForReadyRead(0);
        Read();
        if (m_stopping)
            return;
        if (!m_search)
            return Handle(m_decoder.Idle(Now()));
        switch (m_search->Judge(Now())) {
        case LineSearch::Step::Listen:
            return;
        case LineSearch::Step::Found:
            return Found();
        case LineSearch::Step::Next:
            return TryNext();
        }
    }

    void Found() {
        Report(QStringLiteral("--baud auto: the line runs at %1 (found after %2 settings tried)")
                   .arg(LineText(m_search->Current()))
                   .arg(m_search->Tries()));
        m_decoder = std::move(m_search->Decoder());
        std::vector<BusEvent> heard = m_search->TakeEvents();
        m_search.reset();
        Handle(std::move(heard));
    }

    void TryNext() {
        for (std::size_t tried = 0; tried < m_search->PlanSize(); ++tried) {
            const LineCodes& line = m_search->Advance(Now());
            if (const OpenFailure refused = ApplyLine(line); refused.Failed()) {
                if (m_refusedTold.insert(refused.setting).second) // once per setting, not per rate
                    Report(DescribeOpenFailure(refused) + QStringLiteral("; settings with it are not tried"));
                continue;
            }
            m_port.clear(QSerialPort::Input);
            m_port.readAll(); // bytes heard at the setting before
            if (::isatty(STDERR_FILENO) != 0)
                std::fprintf(stderr, "\rmv61q-cli: --baud auto: trying %s \033[K", DescribeLine(line).c_str());
            return;
        }
        Report(QStringLiteral("--baud auto: the port takes none of the settings to try"), exit_code::CannotOpen);
        m_status = exit_code::CannotOpen;
        Stop();
    }

    bool Wanted(const BusEvent& event) const {
        const auto& list = m_run.listenStations;
        if (list.empty())
            return true;
        const auto listed = [&](std::uint8_t station) { return std::find(list.begin(), list.end(), station) != list.end(); };
        switch (event.kind) {
        case BusEvent::Kind::Exchange:
            return listed(event.exchange->request.station) || listed(event.exchange->answeredBy);
        case BusEvent::Kind::UnpairedAnswer:
        case BusEvent::Kind::DamagedFrame:
            return listed(event.station);
        default:
            return false;
        }
    }

    std::int64_t EpochMicros(BusTime time) const {
        return m_startedWall.toMSecsSinceEpoch() * 1000 + (time - m_startedAt).count();
    }

    void Capture(const SeenFrame& frame, CaptureDirection direction) {
        if (m_capture && !frame.bytes.empty())
            WriteCapture(CaptureRecord(frame.bytes, EpochMicros(frame.start), direction, m_sequence++));
    }

    void Capture(const BusEvent& event) {
        switch (event.kind) {
        case BusEvent::Kind::Exchange: {
            const Exchange& exchange = *event.exchange;
            SeenFrame request{exchange.request.frame, exchange.requestStart, exchange.requestEnd};
            Capture(request, CaptureDirection::ToModule);
            if (exchange.answer)
                Capture(*exchange.answer, CaptureDirection::FromModule);
            return;
        }
        case BusEvent::Kind::UnpairedAnswer:
            return Capture(event.frame, CaptureDirection::FromModule);
        case BusEvent::Kind::DamagedFrame:
        case BusEvent::Kind::Noise:
            return Capture(event.frame, CaptureDirection::Unknown);
        case BusEvent::Kind::CoarseTiming:
            return;
        }
    }

    void Handle(std::vector<BusEvent> events) {
        for (const BusEvent& event : events) {
            Capture(event);
            if (event.kind == BusEvent::Kind::CoarseTiming) {
                Report(QStringLiteral("warning: ") + QString::fromStdString(EventText(event)));
                continue;
            }
            if (!Wanted(event))
                continue;
            m_figures.Take(event);
            const QDateTime time = m_startedWall.addMSecs((event.Time() - m_startedAt).count() / 1000);
            if (!m_out.Write(SniffRow(m_run.format, time, event)) && m_status == exit_code::Done) {
                m_status = Report(QStringLiteral("cannot write the output: %1").arg(m_out.errorText()),
                                  exit_code::OutputFailed);
                Stop();
            }
        }
    }

    void OnError(QSerialPort::SerialPortError error) {
        if (error == QSerialPort::NoError || error == QSerialPort::TimeoutError)
            return;
        // Qt reports a read that found nothing as a read error; only a line that is gone is a loss.
#ifdef Q_OS_WIN
        // Windows reports no such empty reads: only an error that is a device loss ends the listening.
        const bool there = m_port.isOpen();
#else
        const int fd = static_cast<int>(m_port.handle());
        pollfd line{fd, POLLIN, 0};
        termios settings{};
        const bool there = m_port.isOpen() && !(::poll(&line, 1, 0) > 0 && (line.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0) &&
                           ::tcgetattr(fd, &settings) == 0;
#endif
        if (there && !IsDeviceLoss(error)) {
            m_port.clearError();
            return;
        }
        if (m_stopping)
            return;
        m_status = Report(QStringLiteral("%1 went away (%2); listening ends").arg(m_path, m_port.errorString()),
                          exit_code::NoAnswer);
        // Closing from inside Qt Serial Port's own error report is unsafe; the loop ends first.
        QMetaObject::invokeMethod(&m_loop, [this] { Stop(); }, Qt::QueuedConnection);
        m_stopping = true;
    }

    int Finish() {
        if (::isatty(STDERR_FILENO) != 0 && m_run.autoBaud)
            std::fputs("\r\033[K", stderr);
        if (m_search && m_status == exit_code::Done)
            m_status = Report(QStringLiteral("--baud auto: no good frames at any setting tried (%1 settings); is a "
                                             "master polling the line?")
                                  .arg(m_search->Tries()),
                              exit_code::NoAnswer);
        if (!m_search)
            Handle(m_decoder.Finish(Now()));
        if (m_port.isOpen())
            m_port.close();
        const double seconds = static_cast<double>((Now() - m_startedAt).count()) / 1e6;
        const auto stations = m_figures.Stations();
        Report(FiguresText(stations, seconds).trimmed());
        if (m_run.format == Format::Json)
            m_out.Write(JsonText(FiguresJson(stations, seconds), true));
        if (!m_out.ok() && m_status == exit_code::Done)
            m_status = Report(QStringLiteral("cannot write the output: %1").arg(m_out.errorText()), exit_code::OutputFailed);
        return m_status;
    }

    const Invocation& m_run;
    Sink m_out;
    FilePointer m_file;
    FilePointer m_capture;
    bool m_captureContinues = false;
    std::uint16_t m_sequence = 0;
    QString m_path;
    QSerialPort m_port;
    QEventLoop m_loop;
    BusDecoder m_decoder;
    std::optional<LineSearch> m_search;
    std::set<QString> m_refusedTold;
    BusFigures m_figures;
    BusTime m_startedAt{};
    QDateTime m_startedWall;
    bool m_stopping = false;
    int m_status = exit_code::Done;
};

} // namespace

int RunSniff(const Invocation& run) {
    return Sniffer(run).Run();
}

} // namespace mv61q::cli
