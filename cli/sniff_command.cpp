/*
 * Listens to a serial line, prints what it hears and can keep a capture of the frames. RunSniff
 * builds one Sniffer, whose Run goes through fixed stages (check the files, open the port, open
 * the files, listen) and ends with the status of the first that fails. While the event loop runs,
 * the listener's signals bring events to Handle, which captures frames, drops stations not asked
 * for, feeds the figures and writes rows. Stop leaves the loop, then Finish handles what the
 * listener still held and tells the figures. m_status carries the outcome between these steps.
 */
#include "sniff_command.h"

#include "bus_text.h"
#include "commands.h"
#include "line_listener.h"
#include "line_search.h"
#include "open_failure.h"
#include "output.h"
#include "port_names.h"
#include "rtu_capture.h"
#include "sniff_output.h"
#include "stop_signals.h"

#include <QEventLoop>
#include <QFileInfo>
#include <QTimer>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <set>
#include <unistd.h>

namespace mv61q::cli {

namespace {

using FilePointer = std::unique_ptr<std::FILE, int (*)(std::FILE*)>;

// Hands `code` back so that a caller can tell the reason and return the status in one statement.
// Messages go to stderr, which keeps the rows on stdout free of them.
int Report(const QString& message, int code = exit_code::Done) {
    std::fprintf(stderr, "mv61q-cli: %s\n", message.toUtf8().constData());
    std::fflush(stderr);
    return code;
}

QString LineText(const LineCodes& line) {
    return QString::fromStdString(DescribeLine(line));
}

// Reads errno, so it has to be called before another library call can change it.
QString SystemError() {
    return QString::fromLocal8Bit(std::strerror(errno));
}

// A unique_ptr with a function pointer as deleter has no default constructor, hence this empty
// one. The deleter is not called for a null pointer.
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
        // Equal text is one file, and so are two paths that resolve to the same target, such as a
        // link and the file it points to. canonicalFilePath is empty for a missing file; the
        // exists test keeps two missing files from matching by their empty paths.
        if (!output.isEmpty() && !capture.isEmpty() &&
            (output == capture || (QFileInfo::exists(output) &&
                                   QFileInfo(output).canonicalFilePath() == QFileInfo(capture).canonicalFilePath())))
            return Report(QStringLiteral("--output and --pcap name one file (%1)").arg(output), exit_code::BadUsage);
        const QFileInfo info(capture);
        // A missing or empty file gets a new header in OpenFiles. A FIFO or device stops here too,
        // as reading from it could block or take bytes meant for someone else.
        if (capture.isEmpty() || !info.isFile() || info.size() == 0)
            return exit_code::Done;
        // A file with fewer than 24 bytes fails the read below and counts as foreign, so nothing
        // is appended to it.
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
            // Append mode: rows of earlier runs stay, and a missing file is created.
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

    // Flushes after each record so that a reader at the other end sees frames as they come. On
    // failure the capture is closed, which turns later Capture calls into no-ops and keeps the
    // error from being told once per frame. Returns m_status, so OpenFiles can pass on a failed
    // header write as its own result.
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
        // A port number other than 0 is looked up as a device path, which comes back empty when
        // there is none; otherwise the path given is used as it is.
        const QString path = where.portNumber != 0 ? client::DevicePathOfPort(where.portNumber)
                                                   : QString::fromStdString(where.devicePath);
        if (path.isEmpty())
            return Report(QStringLiteral("%1 names no serial port ('mv61q-cli ports' lists them)").arg(name),
                          exit_code::CannotOpen);
        // The check gets the path with links resolved. For a path that does not exist the resolved
        // form is empty, so the given one is checked instead. The listener below still opens the
        // path as given.
        OpenFailure failure = CheckBeforeOpen(QFileInfo(path).canonicalFilePath().isEmpty()
                                                  ? path
                                                  : QFileInfo(path).canonicalFilePath());
        if (failure.Failed())
            return Report(DescribeOpenFailure(failure), exit_code::CannotOpen);
        const std::vector<int> rates(SearchRates.begin(), SearchRates.end());
        if (const OpenFailure refused = m_listener.Open(path, m_run.line, m_run.autoBaud, rates); refused.Failed())
            return Report(DescribeOpenFailure(refused), exit_code::CannotOpen);
        if (m_listener.Searching())
            Report(QStringLiteral("listening on %1 for the line's settings (--baud auto); nothing is sent").arg(path));
        else
            Report(QStringLiteral("listening on %1 at %2; nothing is sent (Ctrl-C ends and prints the figures)")
                       .arg(path, LineText(m_listener.Line())));
        return exit_code::Done;
    }

    // Connects the signals before starting the listener, so that nothing it emits from Start on is
    // missed. `stop` lives until Finish has returned, so a second Ctrl-C while the figures are
    // printed does not kill the process.
    int Listen() {
        StopSignals stop;
        QObject::connect(&m_listener, &client::LineListener::heard, &m_loop,
                         [this](const std::vector<BusEvent>& events) { Handle(events); });
        QObject::connect(&m_listener, &client::LineListener::found, &m_loop, [this](const LineCodes& line) {
            ClearProgress();
            Report(QStringLiteral("--baud auto: the line runs at %1 (found after %2 settings tried)")
                       .arg(LineText(line))
                       .arg(m_listener.Tries()));
        });
        // Printed without a newline: each try overwrites the one before, and ClearProgress wipes
        // the last. Skipped when stderr is not a terminal, where the control codes would end up in
        // a log.
        QObject::connect(&m_listener, &client::LineListener::trying, &m_loop, [](const LineCodes& line) {
            if (::isatty(STDERR_FILENO) != 0)
                std::fprintf(stderr, "\rmv61q-cli: --baud auto: trying %s \033[K", DescribeLine(line).c_str());
        });
        QObject::connect(&m_listener, &client::LineListener::settingRefused, &m_loop, [this](const OpenFailure& refused) {
            if (m_refusedTold.insert(refused.setting).second) // once per setting, not per rate
                Report(DescribeOpenFailure(refused) + QStringLiteral("; settings with it are not tried"));
        });
        QObject::connect(&m_listener, &client::LineListener::searchFailed, &m_loop, [this] {
            ClearProgress();
            m_status = Report(QStringLiteral("--baud auto: the port takes none of the settings to try"),
                              exit_code::CannotOpen);
            Stop();
        });
        QObject::connect(&m_listener, &client::LineListener::lost, &m_loop, [this](const QString& message) {
            // Once stopping has begun, a lost port is no news and must not replace the exit
            // status.
            if (m_stopping)
                return;
            m_status = Report(message + QStringLiteral("; listening ends"), exit_code::NoAnswer);
            Stop();
        });
        QObject::connect(&stop, &StopSignals::stopRequested, &m_loop, [this] { Stop(); });
        // Seconds become whole milliseconds: 2 gives 2000. Without a limit, listening goes on
        // until a signal or a failure.
        if (m_run.listenSeconds)
            QTimer::singleShot(static_cast<int>(*m_run.listenSeconds * 1000), &m_loop, [this] { Stop(); });
        // The two clocks are read back to back. Events carry bus time, and both rows and capture
        // records turn it into wall time by its distance from this pair.
        m_startedAt = client::LineListener::Now();
        m_startedWall = QDateTime::currentDateTime();
        m_listener.Start();
        // quit() on a loop that is not running yet has no effect. A failure told from within Start
        // would otherwise leave exec waiting with nothing left to end it.
        if (m_status == exit_code::Done)
            m_loop.exec();
        return Finish();
    }

    void Stop() {
        m_stopping = true;
        m_loop.quit();
    }

    void ClearProgress() const {
        if (::isatty(STDERR_FILENO) != 0 && m_run.autoBaud)
            std::fputs("\r\033[K", stderr);
    }

    // An exchange passes if either the station asked or the one that answered is listed: with 3
    // listed, a request to 5 answered by 3 is shown. Noise belongs to no station and passes only
    // when no list is given.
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

    // Wall-clock start in microseconds plus the bus time since then: a start at 1000 ms and a
    // frame 2500 us later give 1002500.
    std::int64_t EpochMicros(BusTime time) const {
        return m_startedWall.toMSecsSinceEpoch() * 1000 + (time - m_startedAt).count();
    }

    // The sequence number counts records written, not events, and wraps from 65535 to 0.
    void Capture(const SeenFrame& frame, CaptureDirection direction) {
        if (m_capture && !frame.bytes.empty())
            WriteCapture(CaptureRecord(frame.bytes, EpochMicros(frame.start), direction, m_sequence++));
    }

    // An exchange becomes up to two records, request first, each with its own start time. Damaged
    // frames and noise are kept with an unknown direction, since nothing tells who sent them.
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
            // Before the station filter: the capture holds the whole line, while rows and figures
            // cover the wanted stations.
            Capture(event);
            if (event.kind == BusEvent::Kind::CoarseTiming) {
                Report(QStringLiteral("warning: ") + QString::fromStdString(EventText(event)));
                continue;
            }
            if (!Wanted(event))
                continue;
            m_figures.Take(event);
            // Microseconds are cut to whole milliseconds: 2500 us after the start adds 2 ms.
            const QDateTime time = m_startedWall.addMSecs((event.Time() - m_startedAt).count() / 1000);
            // The status test lets the first failure stand and tells it once, though the rest of
            // the batch is still tried.
            if (!m_out.Write(SniffRow(m_run.format, time, event)) && m_status == exit_code::Done) {
                m_status = Report(QStringLiteral("cannot write the output: %1").arg(m_out.errorText()),
                                  exit_code::OutputFailed);
                Stop();
            }
        }
    }

    int Finish() {
        // Asked before the listener is finished, so that it tells how listening ended.
        const bool searching = m_listener.Searching();
        std::vector<BusEvent> rest = m_listener.Finish();
        ClearProgress();
        if (searching && m_status == exit_code::Done)
            m_status = Report(QStringLiteral("--baud auto: no good frames at any setting tried (%1 settings); is a "
                                             "master polling the line?")
                                  .arg(m_listener.Tries()),
                              exit_code::NoAnswer);
        // May still write rows and capture records, and so may still set m_status; the files have
        // to be open until here.
        Handle(std::move(rest));
        const double seconds = static_cast<double>((client::LineListener::Now() - m_startedAt).count()) / 1e6;
        const auto stations = m_figures.Stations();
        // FiguresText ends with a newline and Report adds its own, hence the trim.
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
    // Also the context object of the connections, so the handlers run in the thread this loop
    // lives in.
    QEventLoop m_loop;
    client::LineListener m_listener;
    std::set<QString> m_refusedTold;
    BusFigures m_figures;
    BusTime m_startedAt{};
    QDateTime m_startedWall;
    bool m_stopping = false;
    // The exit status so far; anything but Done keeps Listen from entering the loop.
    int m_status = exit_code::Done;
};

} // namespace

int RunSniff(const Invocation& run) {
    return Sniffer(run).Run();
}

} // namespace mv61q::cli
