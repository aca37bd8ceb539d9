/*
 * Carries out one parsed command line and turns its outcome into a process exit status. RunCommand
 * builds a Runner. It handles port listing, scanning, sniffing and the records commands first,
 * since these need no client on the one chosen port. For the rest it checks files, opens the
 * client, attaches recording and then runs the command, in that order, so that a bad path or
 * profile is refused before a module is touched. Results go to standard output through a Sink;
 * messages go to standard error through Report, which hands back the status to return.
 * Asynchronous client calls are waited for with Await or a local event loop.
 */
#include "commands.h"

#include "calibration_commands.h"
#include "records_commands.h"
#include "sniff_command.h"

#include "blocking.h"
#include "bus_scan.h"
#include "make_transport.h"
#include "output.h"
#include "poller.h"
#include "port_names.h"
#include "profile_apply.h"
#include "save_target.h"
#include "stop_signals.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QJsonArray>

#include <cstdio>
#include <map>
#include <memory>
#include <unistd.h>

namespace mv61q::cli {

namespace {

using namespace client;

// Hands back the code it was given, so a caller can print and leave in one statement: return
// Report(text, code). With exit_code::Done it only prints a notice; Watch and Scan use it that way
// and ignore the result.
int Report(const QString& message, int code) {
    std::fprintf(stderr, "mv61q-cli: %s\n", message.toUtf8().constData());
    std::fflush(stderr);
    return code;
}

// Takes the exit status from the error's kind, so the same kind of failure ends with the same
// status whichever command met it.
int Report(const ClientError& error) {
    return Report(error.message, ExitCodeOf(error.kind));
}

// Sets a fixed timeout only when one was given; otherwise the timeouts keep the defaults of
// ClientOptions. An explicit retry count wins over defaultRetries, which is 1 for the opened
// client and 0 when Scan calls this.
ClientOptions OptionsOf(const Invocation& run, int defaultRetries = 1) {
    ClientOptions options;
    if (run.timeoutMs)
        options.timeouts.fixed = milliseconds{*run.timeoutMs};
    options.retries = run.retries.value_or(defaultRetries);
    return options;
}

// Needs run.port to be set, because it is dereferenced without a check. Call it only from commands
// that work on one port.
QString PortText(const Invocation& run) {
    return QString::fromStdString(run.port->Text());
}

// Serves a single command. It keeps a reference to the invocation, which must therefore outlive
// it, and the optional members are filled on the way: CheckFiles sets the profile or calibration
// setup, then Run creates the client that the command methods use.
class Runner {
public:
    Runner(const Invocation& run, PdfWriter pdf) : m_run(run), m_pdf(pdf), m_out(stdout) {}

    int Run() {
        // These commands return before CheckFiles and before m_client exists, so their methods
        // must not use the client.
        switch (m_run.command) {
        case Command::Ports:
            return Ports();
        case Command::Scan:
            return Scan();
        case Command::Sniff:
            return RunSniff(m_run);
        default:
            break;
        }
        if (IsRecordsCommand(m_run.command))
            return RunRecords(m_run);
        // Has to come before the transport is made: ProfileApply, ProfileDiff and RunCalibrate
        // dereference what this step loads, and they are reached only if it returned Done.
        if (const int status = CheckFiles(); status != exit_code::Done)
            return status;
        m_client = std::make_unique<ModuleClient>(MakeTransport(*m_run.port, m_run.line), OptionsOf(m_run));
        // AwaitOpen gives an error that tests false on success. Nothing below runs with a port
        // that failed to open.
        if (ClientError error = AwaitOpen(m_client->transport()))
            return Report(error);
        int recordsStatus = exit_code::Done;
        // The handle is kept in a local so that it lives until the command has returned. Dropping
        // it earlier would release it while the command is still working. It goes before m_client
        // does, since the client is a member of the Runner.
        const std::shared_ptr<void> recording = RecordWork(m_run, *m_client, recordsStatus); // its writes, modules seen
        if (recordsStatus != exit_code::Done)
            return recordsStatus;
        switch (m_run.command) {
        case Command::Read:
            return Read();
        case Command::Write:
            return Write();
        case Command::Restart:
            return Restart();
        case Command::ResetComm:
            return ResetComm();
        case Command::Watch:
            return Watch();
        case Command::ProfileSave:
            return ProfileSave();
        case Command::ProfileApply:
            return ProfileApply();
        case Command::ProfileDiff:
            return ProfileDiff();
        case Command::Calibrate:
            return RunCalibrate(m_run, *m_calibration, *m_client, recording, m_pdf);
        case Command::Health:
            return RunHealth(m_run, *m_client);
        default:
            return exit_code::Done;
        }
    }

private:
    // For commands that address one station: the first in the list, which must not be empty. Read
    // and Watch go through the whole list instead.
    std::uint8_t Station() const { return m_run.stations.front(); }

    // Every file the command reads or writes is checked before the port is opened: nothing is written
    // to a module for a result that could not be kept, and a profile is read whole before it is used.
    int CheckFiles() {
        // An empty reason from CheckSaveTarget means the target can be used. Whole is asked for
        // where the file is replaced in one go (profiles, reports), Append for the Watch rows,
        // which are added to what the file already holds.
        const auto writable = [](const std::string& path, SaveMode mode) {
            const QString name = QString::fromStdString(path);
            const QString why = CheckSaveTarget(name, mode);
            return why.isEmpty() ? exit_code::Done
                                 : Report(QStringLiteral("cannot write %1: %2").arg(name, why), exit_code::OutputFailed);
        };
        switch (m_run.command) {
        // Standard output has no save target to check, so it passes at once; ProfileSave makes the
        // same test again to choose between printing and saving.
        case Command::ProfileSave:
            return NamesStandardOutput(QString::fromStdString(m_run.file)) ? exit_code::Done
                                                                            : writable(m_run.file, SaveMode::Whole);
        case Command::Watch:
            return m_run.output.empty() || NamesStandardOutput(QString::fromStdString(m_run.output))
                       ? exit_code::Done
                       : writable(m_run.output, SaveMode::Append);
        case Command::Calibrate:
            if (NamesStandardOutput(QString::fromStdString(m_run.report)))
                return Report(QStringLiteral("--report: the result goes to standard output already; --format csv "
                                             "prints the report there"),
                              exit_code::BadUsage);
            // The report is optional: an empty path counts as Done, and the setup is still
            // prepared below.
            if (const int status = m_run.report.empty() ? exit_code::Done : writable(m_run.report, SaveMode::Whole);
                status != exit_code::Done)
                return status;
            // emplace creates the empty setup inside the member and passes it by reference to be
            // filled, so m_calibration holds a value by the time Run dereferences it.
            return PrepareCalibrate(m_run, m_calibration.emplace());
        case Command::ProfileApply:
            if (const int status = LoadProfile(); status != exit_code::Done)
                return status;
            // Runs after LoadProfile because it looks at the loaded configuration. The same
            // wideOffsets flag is passed on to ApplyProfile later, so both steps follow one
            // decision.
            if (const QString why = CheckOffsetRange(m_profile->config); !why.isEmpty() && !m_run.wideOffsets)
                return Report(QStringLiteral("%1: %2; --wide-offsets writes it to a module that takes it")
                                  .arg(QString::fromStdString(m_run.file), why),
                              exit_code::BadUsage);
            return exit_code::Done;
        case Command::ProfileDiff:
            return LoadProfile();
        default:
            return exit_code::Done;
        }
    }

    // A failed write becomes OutputFailed with the sink's own reason. Callers return or keep this
    // status, so a full disk or closed pipe is not mistaken for success.
    int Print(const QString& text) {
        return m_out.Write(text) ? exit_code::Done
                                 : Report(QStringLiteral("cannot write the output: %1").arg(m_out.errorText()),
                                          exit_code::OutputFailed);
    }

    // Objects and arrays arrive here through their implicit conversion to QJsonValue, so every
    // JSON result is turned into text by the same function.
    int Print(const QJsonValue& json) { return Print(JsonText(json)); }

    // Builds the JSON and the line-based output in one pass and picks one at the end. With no
    // ports, JSON gives an empty array and CSV just its header, so a script still gets valid
    // output; only text says so in words.
    int Ports() {
        const auto ports = NumberedPorts();
        QJsonArray json;
        QString text = m_run.format == Format::Csv ? CsvLine({QStringLiteral("port"), QStringLiteral("path")}) : QString();
        for (const auto& [number, path] : ports) {
            const QString name = QStringLiteral("COM%1").arg(number);
            json.append(QJsonObject{{QStringLiteral("port"), name}, {QStringLiteral("path"), path}});
            text += m_run.format == Format::Csv ? CsvLine({name, path}) : QStringLiteral("%1  %2\n").arg(name, path);
        }
        if (m_run.format == Format::Json)
            return Print(json);
        if (ports.empty() && m_run.format == Format::Text)
            return Print(QStringLiteral("no serial ports\n"));
        return Print(text);
    }

    // The line settings an answer came at: the port's over a serial port; over TCP those of the device
    // server's line, which this side does not know.
    std::optional<LineCodes> AnsweredAt() const {
        if (!m_client->transport().endpoint().IsSerial())
            return std::nullopt;
        return m_client->transport().line();
    }

    // Await supplies the done callback and returns the Result it was called with, which lets the
    // commands read as straight-line code.
    Result<ModuleReading> ReadStation(std::uint8_t station, const std::vector<Item>& items) {
        return Await<ModuleReading>([&](Callback<ModuleReading> done) { m_client->Read(station, items, done); });
    }

    // Reads the stations one after another and goes on after a failure, so one silent station does
    // not hide the others. The exit status is that of the last failure. For example, if stations 1
    // to 3 are read and only 2 fails, 1 and 3 are printed and the status is the one for 2.
    int Read() {
        const Item item = m_run.item;
        const bool many = m_run.stations.size() > 1;
        int status = exit_code::Done;
        QJsonArray array;
        QString text = m_run.format == Format::Csv ? CsvLine(CsvHeader(item)) : QString();
        for (std::uint8_t station : m_run.stations) {
            const Result<ModuleReading> reading = ReadStation(station, {item});
            if (!reading.ok()) {
                status = Report(reading.error);
                // With several stations a failed one gets an entry in the JSON array, so the
                // output accounts for each station asked. With a single station the error goes to
                // standard error only.
                if (many)
                    array.append(QJsonObject{{QStringLiteral("station"), station},
                                             {QStringLiteral("error"), reading.error.message}});
                continue;
            }
            switch (m_run.format) {
            case Format::Json:
                array.append(ReadingJson(*reading, item, AnsweredAt()));
                break;
            case Format::Csv:
                text += CsvRow(QDateTime::currentDateTime(), *reading, item, AnsweredAt());
                break;
            default:
                text += ReadingText(*reading, item, AnsweredAt());
                break;
            }
        }
        int printed = exit_code::Done;
        // The JSON shape depends on how many stations were asked for, not on how many answered: an
        // array for several, a bare object for one. A single station that failed leaves the array
        // empty and nothing is printed.
        if (m_run.format != Format::Json)
            printed = Print(text);
        else if (many)
            printed = Print(array);
        else if (!array.isEmpty())
            printed = Print(array.first());
        // A failed read outranks a failed print, because the read error says more about the
        // module.
        return status != exit_code::Done ? status : printed;
    }

    int PrintReading(const ModuleReading& reading, Item item) {
        switch (m_run.format) {
        case Format::Json:
            return Print(ReadingJson(reading, item, AnsweredAt()));
        case Format::Csv:
            return Print(CsvLine(CsvHeader(item)) + CsvRow(QDateTime::currentDateTime(), reading, item, AnsweredAt()));
        default:
            return Print(ReadingText(reading, item, AnsweredAt()));
        }
    }

    // Shared by the settings change and the communication reset, both of which end in a
    // SettingsOutcome.
    int PrintOutcome(const SettingsOutcome& outcome) {
        switch (m_run.format) {
        case Format::Json:
            return Print(OutcomeJson(outcome));
        case Format::Csv:
            // Reuses the columns of a scan result and adds one. chopped(1) takes the line end off
            // the finished row so that the extra field can follow: a row "a,b" plus line end
            // becomes "a,b,true" plus line end. The header is joined by hand for the same reason.
            return Print(FoundCsvHeader().join(',') + QStringLiteral(",restarted\n") +
                         FoundCsvRow({PortText(m_run).toStdString(), outcome.line, outcome.station, outcome.id})
                             .chopped(1) +
                         (outcome.restarted ? QStringLiteral(",true\n") : QStringLiteral(",false\n")));
        default:
            return Print(OutcomeText(outcome));
        }
    }

    // Has two paths. Types and offsets are channel values, written together in one client call.
    // Station, baud, parity and stop bits are communication settings and go through
    // ChangeSettings, since changing them affects how the module is reached afterwards.
    int Write() {
        if (m_run.target == WriteTarget::Type || m_run.target == WriteTarget::Offset) {
            const bool types = m_run.target == WriteTarget::Type;
            ChannelValues values;
            // Each named channel gets the same value: channels 1 and 3 with value 5 give {1: 5, 3:
            // 5}. A channel named twice simply sets its entry again.
            for (int channel : m_run.channels)
                values[channel] = m_run.value;
            const auto written = Await<ModuleReading>([&](Callback<ModuleReading> done) {
                m_client->WriteChannels(Station(), types ? Quantity::Type : Quantity::Offset, values, done);
            });
            if (!written.ok())
                return Report(written.error);
            // Prints the reading that WriteChannels delivered, not the values asked for.
            return PrintReading(*written, types ? Item::Types : Item::Offsets);
        }
        SettingsChange change;
        // One field of the change is set per run. The default branch stands for the stop bits, as
        // types and offsets have already returned above; a new WriteTarget needs its own case or
        // it would land there.
        switch (m_run.target) {
        case WriteTarget::Station:
            change.station = m_run.value;
            break;
        case WriteTarget::Baud:
            change.baudCode = m_run.value;
            break;
        case WriteTarget::Parity:
            change.parityCode = m_run.value;
            break;
        default:
            change.stopBitsCode = m_run.value;
            break;
        }
        // A signal stops the change at its next write boundary; the error then says what was written.
        StopSignals stop;
        SettingsChangeOptions options;
        // The callback holds a reference to stop, which is declared before the change starts and
        // lives until this method returns.
        options.stopRequested = [&stop] { return stop.Requested(); };
        const auto outcome = Await<SettingsOutcome>([&](Callback<SettingsOutcome> done) {
            ChangeSettings(*m_client, Station(), change, options, done);
        });
        if (!outcome.ok())
            return Report(outcome.error.message, Stopped(outcome.error, stop));
        return PrintOutcome(*outcome);
    }

    // The exit status of a failure: the signal's when a signal stopped the work.
    static int Stopped(const ClientError& error, const StopSignals& stop) {
        // Both conditions matter. Cancelled with a signal gives that signal's status; Cancelled
        // without one falls back to ExitCodeOf, which gives Interrupted. Another error that
        // arrives after a signal keeps its own status, so the real cause is not masked.
        return error.kind == ErrorKind::Cancelled && stop.Requested() ? stop.ExitCode() : ExitCodeOf(error.kind);
    }

    int Restart() {
        // Only success or failure of the call counts here; the bool it carries is not looked at.
        const auto restarted = Await<bool>([&](Callback<bool> done) { m_client->Restart(Station(), done); });
        if (!restarted.ok())
            return Report(restarted.error);
        switch (m_run.format) {
        case Format::Json:
            return Print(QJsonObject{{QStringLiteral("station"), Station()}, {QStringLiteral("restarted"), true}});
        case Format::Csv:
            return Print(QStringLiteral("station,restarted\n%1,true\n").arg(Station()));
        default:
            return Print(QStringLiteral("station %1 restarts\n").arg(Station()));
        }
    }

    int ResetComm() {
        // Seconds to whole milliseconds, with any fraction of a millisecond dropped: 2.5 becomes
        // 2500.
        const milliseconds wait{static_cast<long long>(m_run.waitSeconds * 1000)};
        const auto outcome = Await<SettingsOutcome>([&](Callback<SettingsOutcome> done) {
            ResetCommunication(*m_client, Station(), wait, {}, done);
        });
        if (!outcome.ok())
            return Report(outcome.error);
        return PrintOutcome(*outcome);
    }

    Result<ModuleConfig> ReadModuleConfig() {
        return Await<ModuleConfig>([&](Callback<ModuleConfig> done) { ReadConfig(*m_client, Station(), done); });
    }

    // Fills m_profile only when parsing succeeded, and returns BadUsage otherwise. ProfileApply
    // and ProfileDiff dereference m_profile without testing it and so depend on this having
    // returned Done.
    int LoadProfile() {
        const ParsedProfile parsed = ReadProfileFile(QString::fromStdString(m_run.file));
        if (!parsed.profile)
            return Report(QStringLiteral("%1: %2").arg(QString::fromStdString(m_run.file), parsed.error), exit_code::BadUsage);
        m_profile = parsed.profile;
        return exit_code::Done;
    }

    int ProfileSave() {
        const QString path = QString::fromStdString(m_run.file);
        // Reads everything instead of calling ReadModuleConfig, because the profile also records
        // the module's ID, which is taken from the full reading.
        const auto reading = ReadStation(Station(), {Item::All});
        if (!reading.ok())
            return Report(reading.error);
        Profile profile;
        profile.config = *ConfigOf(*reading);
        // A configuration that cannot be saved ends the command with Differs before any output is
        // produced, so an existing file stays as it was.
        if (const QString why = CheckSavable(profile.config); !why.isEmpty())
            return Report(QStringLiteral("not saved: %1").arg(why), exit_code::Differs);
        profile.saved = IsoTime(QDateTime::currentDateTime());
        profile.sourcePort = PortText(m_run);
        profile.sourceId = reading->id;
        // On standard output the profile itself is the result. The method returns here so that no
        // "saved" message gets mixed into the JSON.
        if (NamesStandardOutput(path))
            return Print(QString::fromUtf8(ProfileJson(profile)));
        const QByteArray json = ProfileJson(profile);
        // The lambda succeeds only if every byte was accepted, so a short write counts as a
        // failure. SaveWhole answers with a reason, and an empty one means the file was saved.
        if (const QString why = SaveWhole(path, [&json](QIODevice& file) { return file.write(json) == json.size(); });
            !why.isEmpty())
            return Report(QStringLiteral("cannot write %1: %2").arg(path, why), exit_code::OutputFailed);
        // An ID the reading did not contain is shown as 0 here, while the saved profile keeps the
        // optional value as it was read.
        if (m_run.format == Format::Json)
            return Print(QJsonObject{{QStringLiteral("file"), path},
                                     {QStringLiteral("station"), profile.config.station},
                                     {QStringLiteral("id"), reading->id.value_or(0)}});
        return Print(QStringLiteral("saved station %1 (ID %2) to %3\n").arg(Station()).arg(reading->id.value_or(0)).arg(path));
    }

    // Uses its own event loop instead of Await because the callback delivers two things at once: a
    // report of what was done and an error. Both are needed, since an apply that fails halfway
    // still has written fields to tell about.
    int ProfileApply() {
        int status = exit_code::Done;
        const auto& profile = m_profile;
        ApplyReport report;
        ClientError failure;
        QEventLoop loop;
        StopSignals stop;
        ApplyOptions options;
        options.wideOffsets = m_run.wideOffsets;
        options.change.stopRequested = [&stop] { return stop.Requested(); };
        ApplyProfile(*m_client, Station(), profile->config, m_run.withLine, options,
                     [&](const ApplyReport& r, const ClientError& e) {
                         // Copied into locals because the report is printed after the callback has
                         // returned.
                         report = r;
                         failure = e;
                         loop.quit();
                     });
        // quit() has no effect on a loop that is not running yet, so this relies on the callback
        // being called from the event loop, after exec() has started.
        loop.exec();
        QStringList differences;
        for (const FieldDifference& difference : report.remaining)
            differences << DescribeDifference(difference);
        if (m_run.format == Format::Json) {
            // "verified" needs both no failure and a read-back in report.after; an apply that
            // stopped partway therefore shows false next to the list of what it wrote.
            QJsonObject json{{QStringLiteral("station"), Station()},
                             {QStringLiteral("written"), QJsonArray::fromStringList(report.written)},
                             {QStringLiteral("not_written"), QJsonArray::fromStringList(report.notWritten)},
                             {QStringLiteral("differences"), QJsonArray::fromStringList(differences)},
                             {QStringLiteral("verified"), !failure && report.after.has_value()}};
            if (failure)
                json.insert(QStringLiteral("error"), failure.message);
            status = Print(json);
        } else {
            QString text;
            for (const QString& field : report.written)
                text += QStringLiteral("written: %1\n").arg(field);
            for (const QString& field : report.notWritten)
                text += QStringLiteral("not written: %1\n").arg(field);
            // Nothing written and nothing left over means there was nothing to change. If there
            // was a failure, neither closing sentence is printed, because the match was not
            // confirmed.
            if (report.written.isEmpty() && report.notWritten.isEmpty() && !failure)
                text += QStringLiteral("the module already matches the profile\n");
            else if (!failure)
                text += QStringLiteral("read back: the module matches the profile\n");
            status = Print(text);
        }
        // The report has been printed by now in either case, so the user sees what was written
        // before the error. A failure outranks the print status.
        return failure ? Report(failure.message, Stopped(failure, stop)) : status;
    }

    // Compares without writing to the module. The exit status carries the answer too: Done when
    // all fields match, Differs when at least one does not, so a script need not parse the output.
    int ProfileDiff() {
        int status = exit_code::Done;
        const auto& profile = m_profile;
        const auto config = ReadModuleConfig();
        if (!config.ok())
            return Report(config.error);
        const auto differences = CompareConfig(profile->config, *config);
        if (m_run.format == Format::Json) {
            QJsonArray array;
            for (const FieldDifference& d : differences)
                array.append(QJsonObject{{QStringLiteral("field"), d.field},
                                         {QStringLiteral("profile"), d.wanted},
                                         {QStringLiteral("module"), d.actual}});
            status = Print(QJsonObject{{QStringLiteral("station"), Station()}, {QStringLiteral("differences"), array}});
        } else if (m_run.format == Format::Csv) {
            QString text = CsvLine({QStringLiteral("field"), QStringLiteral("profile"), QStringLiteral("module")});
            for (const FieldDifference& d : differences)
                text += CsvLine({d.field, d.wanted, d.actual});
            status = Print(text);
        } else {
            QString text;
            for (const FieldDifference& d : differences)
                text += DescribeDifference(d) + '\n';
            status = Print(differences.empty() ? QStringLiteral("the module matches the profile\n") : text);
        }
        // A print failure is returned ahead of the comparison result; otherwise lost output would
        // look like a plain Differs or Done.
        if (status != exit_code::Done)
            return status;
        return differences.empty() ? exit_code::Done : exit_code::Differs;
    }

    // Polls the stations and writes a row for each result until the count is reached, a signal
    // arrives or the output fails. The rows go to the file or standard output, while changes of
    // state are told on standard error.
    int Watch() {
        std::FILE* file = stdout;
        bool fresh = true; // a header only at the top of a file
        bool unfinished = false;
        if (!m_run.output.empty() && !NamesStandardOutput(QString::fromStdString(m_run.output))) {
            // Opened for appending so that earlier rows are kept, and with reading allowed because
            // the last byte is looked at below.
            file = std::fopen(m_run.output.c_str(), "a+");
            if (file == nullptr)
                return Report(QStringLiteral("cannot write %1: %2")
                                  .arg(QString::fromStdString(m_run.output), QString::fromLocal8Bit(std::strerror(errno))),
                              exit_code::OutputFailed);
            // A file whose last line was cut off (a program that ended mid-row, a full disk) gets its
            // line ended first, so that the first new row stands on a line of its own.
            fresh = std::fseek(file, 0, SEEK_END) == 0 && std::ftell(file) == 0;
            unfinished = !fresh && std::fseek(file, -1, SEEK_END) == 0 && std::fgetc(file) != '\n';
        }
        // Holds null for standard output, which must stay open; a unique_ptr does not call its
        // deleter on null. Declared before the sink, so the file is closed only after the sink is
        // gone.
        const std::unique_ptr<std::FILE, int (*)(std::FILE*)> closer(file != stdout ? file : nullptr, &std::fclose);
        Sink sink(file);
        if (unfinished)
            sink.Write(QStringLiteral("\n"));
        if (fresh)
            sink.Write(WatchHeader(m_run.format));

        // Adding 0.5 before the cut to an integer rounds to the nearest millisecond: 0.0006 s
        // gives 0.6 + 0.5 = 1.1, so 1 ms instead of 0.
        const milliseconds interval{static_cast<long long>(m_run.intervalSeconds * 1000 + 0.5)};
        Poller poller(*m_client, m_run.stations, interval, m_run.count);
        StopSignals stop;
        QEventLoop loop;
        int status = exit_code::Done;
        int lastFailure = exit_code::Done;
        const QString port = PortText(m_run);
        // Called after each row is written, with Done when there is nothing to tell, so that a
        // broken output is noticed at once. It then sets the final status and stops the poller, as
        // polling on would produce rows that nobody gets.
        const auto failed = [&](int code, const QString& text) {
            if (!sink.ok()) {
                Report(QStringLiteral("cannot write the rows: %1").arg(sink.errorText()), exit_code::OutputFailed);
                status = exit_code::OutputFailed;
                poller.Stop();
            }
            if (code != exit_code::Done)
                Report(text, code);
        };
        // A station's failure is told on standard error when it begins (or its reason changes) and when
        // it ends, not at every poll; the rows show every poll.
        std::map<std::uint8_t, QString> failing;
        // The loop is the context object of these connections. It is destroyed before the poller,
        // which was declared earlier, and Qt drops the connections with it, so the lambdas cannot
        // run after their captured locals are gone.
        QObject::connect(&poller, &Poller::row, &loop, [&](const PollRow& row) {
            if (row.reading.ok()) {
                sink.Write(WatchRow(m_run.format, row.time, *row.reading, port, row.otherModule));
                // erase returns 1 only if the station was marked as failing, so the recovery
                // message appears once, on the first good answer after a failure.
                if (failing.erase(row.station) != 0)
                    Report(QStringLiteral("station %1 answers again").arg(row.station), exit_code::Done);
                return failed(exit_code::Done, {});
            }
            const int code = ExitCodeOf(row.reading.error.kind);
            lastFailure = code;
            sink.Write(WatchFailure(m_run.format, row.time, row.station,
                                    row.reading.error.kind == ErrorKind::Exception ? poll_status::Refused
                                                                                   : poll_status::NoAnswer,
                                    row.reading.error.message));
            // operator[] creates an empty entry for a station not yet failing, so its first error
            // text differs and is told. Three polls in a row with the same text give three rows
            // but one message; a new text is told again.
            const bool news = failing[row.station] != row.reading.error.message;
            failing[row.station] = row.reading.error.message;
            failed(news ? code : exit_code::Done, row.reading.error.message);
        });
        // Concerns the port, not one module, so the row carries station 0. It also sets
        // lastFailure, which makes a counted run that lost its port end with NoAnswer.
        QObject::connect(&poller, &Poller::portLost, &loop, [&](const ClientError& error) {
            lastFailure = exit_code::NoAnswer;
            sink.Write(WatchFailure(m_run.format, QDateTime::currentDateTime(), 0, poll_status::PortLost,
                                    QStringLiteral("port lost: ") + error.message));
            failed(exit_code::NoAnswer, error.message + QStringLiteral("; waiting for it to come back"));
        });
        QObject::connect(&poller, &Poller::portBack, &loop, [&] {
            sink.Write(WatchFailure(m_run.format, QDateTime::currentDateTime(), 0, poll_status::PortBack,
                                    QStringLiteral("port back: polling again")));
            failed(exit_code::Done, {});
            Report(QStringLiteral("%1 is back; polling again").arg(port), exit_code::Done);
        });
        // The ID seen at the start stays the reference. If it was 12 and 15 answers, the message
        // says "15, not 12"; when 12 returns, id equals expected and the message says "again".
        QObject::connect(&poller, &Poller::moduleChanged, &loop, [&](std::uint8_t station, std::uint16_t expected, std::uint16_t id) {
            Report(id == expected ? QStringLiteral("station %1 answers with module ID %2 again, as when watching started")
                                        .arg(station)
                                        .arg(id)
                                  : QStringLiteral("station %1 now answers with module ID %2, not %3 as when watching "
                                                   "started; its rows are marked \"other module\"")
                                        .arg(station)
                                        .arg(id)
                                        .arg(expected),
                   exit_code::Done);
        });
        QString lastReopenError;
        QObject::connect(&poller, &Poller::reopenFailed, &loop, [&](const ClientError& error) {
            if (error.message != lastReopenError) // once per reason, not every second
                Report(error);
            lastReopenError = error.message;
        });
        // All connections are made before Start, so no early signal is missed. A stop signal does
        // not quit the loop directly: it stops the poller, whose finished signal then ends the
        // loop.
        QObject::connect(&poller, &Poller::finished, &loop, &QEventLoop::quit);
        QObject::connect(&stop, &StopSignals::stopRequested, &poller, &Poller::Stop);
        poller.Start();
        loop.exec();
        // Without a count the run has no natural end, so earlier failed polls do not affect the
        // status. With a count lastFailure is returned, and a later good answer does not reset it:
        // if only the second of three polls failed, its status is still what the run returns.
        if (status != exit_code::Done || !m_run.count)
            return status; // ended by a signal: done
        return lastFailure;
    }

    // Tries each port with each combination of line settings and reports the modules that answer.
    // It runs without m_client, because BusScan works from a list of targets rather than from one
    // open port.
    int Scan() {
        std::vector<Endpoint> ports = m_run.scanPorts;
        if (m_run.allPorts) {
            for (const auto& [number, path] : NumberedPorts()) {
                Endpoint endpoint;
                endpoint.portNumber = number;
                ports.push_back(endpoint);
            }
            if (ports.empty())
                return Report(QStringLiteral("no serial ports to scan"), exit_code::CannotOpen);
        }
        // Lists that were not given shrink to the single value of the run's own line settings, so
        // a plain scan tries just one combination.
        std::vector<std::uint16_t> bauds = m_run.baudCodes.empty() ? std::vector<std::uint16_t>{m_run.line.baud}
                                                                   : m_run.baudCodes;
        std::vector<std::uint16_t> parities = m_run.parities.empty() ? std::vector<std::uint16_t>{m_run.line.parity}
                                                                     : m_run.parities;
        std::vector<LineCodes> lines;
        for (std::uint16_t baud : bauds) {
            const auto rate = BaudRateOfCode(baud);
            // A code without a known rate is checked as 0. A rate that fails the check is told and
            // left out while the others are still scanned; the notice does not change the exit
            // status.
            if (CheckRate(rate.value_or(0)).Failed()) {
                Report(DescribeOpenFailure(CheckRate(rate.value_or(0))) + QStringLiteral("; not scanned"), exit_code::Done);
                continue;
            }
            // Combines each baud rate with each parity under the one stop bits setting: 2 rates
            // and 3 parities give 6 line settings.
            for (std::uint16_t parity : parities)
                lines.push_back({baud, m_run.line.stopBits, parity});
        }
        std::vector<ScanTarget> targets;
        for (const Endpoint& endpoint : ports)
            targets.push_back({endpoint, lines});
        ScanOptions options;
        options.firstStation = m_run.firstStation;
        options.lastStation = m_run.lastStation;
        // No retries unless asked for: most addresses on a bus are usually silent, and each retry
        // would add another timeout for every one of them.
        options.client = OptionsOf(m_run, 0);

        int recordsStatus = exit_code::Done;
        // Set up before the scan starts, so that transports it opens can be recorded, and held in
        // a local until the scan is over.
        const std::shared_ptr<void> recording = RecordNewTransports(m_run, recordsStatus); // the modules found
        if (recordsStatus != exit_code::Done)
            return recordsStatus;
        BusScan scan(targets, options);
        StopSignals stop;
        QEventLoop loop;
        int status = exit_code::Done;
        int failedPorts = 0;
        // The progress line is rewritten in place with a carriage return and erased with an escape
        // sequence, which only makes sense on a terminal. When standard error is redirected, none
        // of this is written to it.
        const bool tty = ::isatty(STDERR_FILENO) != 0;
        QString text = m_run.format == Format::Csv ? CsvLine(FoundCsvHeader()) : QString();
        QJsonArray json;
        // Text is printed while the scan runs, after clearing the progress line so the two do not
        // share a line. JSON and CSV are gathered and printed as a whole after the loop.
        QObject::connect(&scan, &BusScan::found, &loop, [&](const FoundModule& module) {
            if (m_run.format == Format::Text && tty)
                std::fputs("\r\033[K", stderr);
            if (m_run.format == Format::Text)
                status = Print(FoundText(module)); // as it is found
            text += FoundCsvRow(module);
            json.append(FoundJson(module));
        });
        QObject::connect(&scan, &BusScan::progress, &loop, [&](int done, int total) {
            if (tty && total > 0)
                std::fprintf(stderr, "\rscanning: %d of %d stations tried", done, total);
        });
        // A port that fails is told and counted, and the scan of the other ports goes on. The
        // count decides below whether the result is CannotOpen.
        QObject::connect(&scan, &BusScan::portFailed, &loop, [&](const QString&, const ClientError& error) {
            ++failedPorts;
            if (tty)
                std::fputs("\r\033[K", stderr);
            Report(error);
        });
        QObject::connect(&scan, &BusScan::finished, &loop, &QEventLoop::quit);
        bool interrupted = false;
        // Only asks the scan to cancel; the loop still ends through finished. What was found up to
        // then is printed as usual.
        QObject::connect(&stop, &StopSignals::stopRequested, &scan, [&] {
            interrupted = true;
            scan.Cancel();
        });
        scan.Start();
        loop.exec();
        if (tty)
            std::fputs("\r\033[K", stderr);
        if (m_run.format == Format::Json)
            status = Print(json);
        else if (m_run.format == Format::Csv)
            status = Print(text);
        else if (scan.Found().empty())
            status = Print(QStringLiteral("no module found\n"));
        if (status != exit_code::Done)
            return status;
        // CannotOpen is kept for the case where no port was usable. With two ports, two failures
        // give CannotOpen, while one failure and one silent port give NoAnswer.
        if (scan.Found().empty() && failedPorts == static_cast<int>(targets.size()))
            return exit_code::CannotOpen;
        // Checked ahead of the found list, so a scan that was cut short never passes for a
        // complete one, even if it found modules.
        if (interrupted)
            return exit_code::Interrupted;
        return scan.Found().empty() ? exit_code::NoAnswer : exit_code::Done;
        return status;
    }

    const Invocation& m_run;
    const PdfWriter m_pdf;
    Sink m_out;
    // Null until Run has passed CheckFiles; the commands that return before that leave it null.
    std::unique_ptr<ModuleClient> m_client;
    std::optional<Profile> m_profile; // profile apply and diff: read before the port is opened
    std::optional<calibration::CalibrationSetup> m_calibration; // calibrate: checked before the port is opened
};

} // namespace

// The switch has no default, so a compiler that warns about unhandled enum values points to a kind
// added later. No answer, an unusable answer and a lost port share one status, because in each
// case no valid result came from the module.
int ExitCodeOf(client::ErrorKind kind) {
    switch (kind) {
    case ErrorKind::None:
        return exit_code::Done;
    case ErrorKind::CannotOpen:
        return exit_code::CannotOpen;
    case ErrorKind::NoAnswer:
    case ErrorKind::BadAnswer:
    case ErrorKind::PortLost:
        return exit_code::NoAnswer;
    case ErrorKind::Exception:
        return exit_code::Refused;
    case ErrorKind::Mismatch:
        return exit_code::Differs;
    case ErrorKind::Cancelled:
        return exit_code::Interrupted;
    case ErrorKind::NotPossible:
        break;
    }
    return exit_code::BadUsage; // NotPossible: what was asked cannot be done on this module or line
}

// The temporary Runner lives until Run has returned and is then destroyed together with its
// client, so the invocation need only last for this call.
int RunCommand(const Invocation& invocation, PdfWriter pdf) {
    return Runner(invocation, pdf).Run();
}

} // namespace mv61q::cli
