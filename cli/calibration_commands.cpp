/*
 * Turns a parsed invocation into a calibration or a health watch of one module, and the outcome
 * into text, JSON or CSV and an exit status. A calibration takes two calls: PrepareCalibrate
 * checks the options and fills the setup before anything is sent, then RunCalibrate drives a
 * CalibrationSession with that setup in a local event loop. The session's signals feed a progress
 * view and a handler that answers the computed offsets with Write or Decline; afterwards the
 * result becomes a certificate record that is stored, printed and judged. RunHealth instead polls
 * temperatures into a HealthMonitor and prints its hints. Progress, questions and errors go to
 * standard error, so that standard output carries the result alone and can be piped.
 */
#include "calibration_commands.h"

#include "blocking.h"
#include "certificate.h"
#include "commands.h"
#include "health.h"
#include "output.h"
#include "records_commands.h"
#include "report_file.h"
#include "stop_signals.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QJsonArray>
#include <QSocketNotifier>
#include <QTimer>

#include <cstdio>
#include <iostream>
#include <string>
#include <unistd.h>

namespace mv61q::cli {

namespace {

using namespace calibration;
using client::ClientError;
using client::ErrorKind;

// The text is passed as an argument to "%s", not as the format, so a percent sign in a message is
// printed as it stands.
void Tell(const QString& text) {
    std::fprintf(stderr, "%s\n", text.toUtf8().constData());
    std::fflush(stderr);
}

// Hands back the code it was given, so a caller can report and leave in one statement.
int Failed(const QString& message, int code) {
    Tell(QStringLiteral("mv61q-cli: ") + message);
    return code;
}

// Fixed decimals: 23.456 with 2 gives "23.46", and a missing value gives the placeholder instead
// of a misleading 0.
QString Optional(const std::optional<double>& value, int decimals, const QString& none = QStringLiteral("-")) {
    return value ? QString::number(*value, 'f', decimals) : none;
}

// Channel 3 at 100.04 °C with a drift of 0.05 and a deviation of 0.1, within the limits, reads
// "stable: ch3 100.0 0.05/min sd 0.10 ok". An open channel shows "open" in place of its
// temperature, and figures not known yet show "-".
QString StabilityLine(const std::vector<ChannelStability>& channels, bool stable) {
    QStringList parts;
    for (const ChannelStability& c : channels) {
        parts << QStringLiteral("ch%1 %2 %3/min sd %4%5")
                     .arg(c.channel)
                     .arg(c.open ? QStringLiteral("open") : Optional(c.value, 1))
                     .arg(Optional(c.driftPerMinute, 2), Optional(c.stdDev, 2),
                          c.withinLimits ? QStringLiteral(" ok") : QString());
    }
    return (stable ? QStringLiteral("stable: ") : QStringLiteral("waiting for stability: ")) + parts.join(QStringLiteral("; "));
}

// One table serves both moments: the proposal shown before the question and the final result.
// afterWrite picks the last column's heading and content.
QString ResultText(const CalibrationResult& result, bool afterWrite) {
    QString text = QStringLiteral("module ID %1, station %2, reference %3 °C%4\n")
                       .arg(result.moduleId ? QString::number(*result.moduleId) : QStringLiteral("?"))
                       .arg(result.station)
                       .arg(Optional(result.reference, 2))
                       .arg(result.referenceChannel ? QStringLiteral(" (channel %1)").arg(*result.referenceChannel)
                                                    : QString());
    // Before writing, a proposal only when there is something to write; otherwise it is the result.
    text += QStringLiteral("ch type samples   mean °C  sd °C   old °C   new °C  %1\n")
                .arg(afterWrite ? QStringLiteral("result / remaining error °C")
                                : result.AnyWritable() ? QStringLiteral("proposal") : QStringLiteral("result"));
    for (const ReportRowView& row : ReportView(result)) {
        QString outcome = afterWrite ? row.result : row.proposal;
        // Before writing, a reason is shown on the reference channel's row alone; after writing,
        // on each row that has one.
        if ((afterWrite || row.result == QLatin1String("reference")) && !row.reason.isEmpty())
            outcome += QStringLiteral(" (") + row.reason + u')';
        if (afterWrite && !row.remainingError.isEmpty())
            outcome += QStringLiteral(" / ") + row.remainingError;
        // The widths right-align the cells under the heading above, so a change to one needs the
        // same change to the other. The outcome is filled in last: a percent marker inside its
        // free text is then not taken for a place to fill.
        text += QStringLiteral("%1  %2 %3 %4 %5 %6 %7  %8\n")
                    .arg(row.channel, 2)
                    .arg(row.type, 4)
                    .arg(row.samples, 7)
                    .arg(row.mean, 9)
                    .arg(row.stdDev, 6)
                    .arg(row.oldOffset, 8)
                    .arg(row.newOffset, 8)
                    .arg(outcome);
    }
    return text;
}

// The certificate's part of the text: its number and reference, then per channel the judgement.
QString CertificateText(const records::CalibrationRecord& record) {
    const records::ReferenceStandard& reference = record.reference;
    QString text = QStringLiteral("\ncertificate %1: ").arg(record.certificateNumber);
    // The reference's name decides whether there is one. An expanded uncertainty of 0.15 with a
    // factor of 2 prints as "U 0.150 °C (k = 2)".
    text += reference.name.isEmpty()
                ? QStringLiteral("no reference standard named: not judged\n")
                : QStringLiteral("reference standard %1 (serial %2, certificate %3, valid until %4%5), U %6 °C (k = %7)\n")
                      .arg(reference.name, reference.serial, reference.certificate,
                           reference.validUntil.toString(Qt::ISODate),
                           record.expiredReferenceAllowed ? QStringLiteral(", EXPIRED, allowed") : QString())
                      .arg(reference.expandedUncertainty, 0, 'f', 3)
                      .arg(reference.coverageFactor);
    text += QStringLiteral("tolerance: %1\nch  as found °C  as left °C  U °C   tolerance °C  verdict\n").arg(record.toleranceRule);
    for (const records::CalibrationChannel& c : record.channels) {
        // The reference channel is what the others are measured against, so it gets no line of its
        // own in the judgement.
        if (c.writeState == QLatin1String("reference"))
            continue;
        // Without a mean nothing was measured, so the uncertainty is shown as "-" even though
        // expandedU always holds a number.
        text += QStringLiteral("%1  %2  %3  %4  %5  %6\n")
                    .arg(c.channel, 2)
                    .arg(Optional(c.asFound, 2), 11)
                    .arg(Optional(c.asLeft, 2), 10)
                    .arg(c.mean ? QString::number(c.expandedU, 'f', 3) : QStringLiteral("-"), 5)
                    .arg(Optional(c.tolerance, 2), 12)
                    .arg(VerdictText(c));
    }
    return text;
}

// Joins two sources by channel number: the rows of the report view, which hold formatted text, and
// the certificate's channels, which hold numbers.
QJsonObject ResultJson(const CalibrationResult& result, const records::CalibrationRecord& record) {
    QJsonArray channels;
    for (const ReportRowView& row : ReportView(result)) {
        QJsonObject channel{{QStringLiteral("channel"), row.channel.toInt()},
                            {QStringLiteral("type"), row.type},
                            {QStringLiteral("samples"), row.samples.toInt()},
                            {QStringLiteral("result"), row.result},
                            {QStringLiteral("written"), row.written}};
        // The row's figures are text already rounded for display, and the JSON carries that
        // rounding. Empty text becomes null, since converting it would give 0, which reads like a
        // real offset or error.
        const auto number = [&channel](const char* key, const QString& text) {
            channel.insert(QLatin1String(key), text.isEmpty() ? QJsonValue() : QJsonValue(text.toDouble()));
        };
        // Null keeps the key present, so a reader can tell an unknown value from a measured 0.
        const auto optional = [&channel](const char* key, const std::optional<double>& value) {
            channel.insert(QLatin1String(key), value ? QJsonValue(*value) : QJsonValue());
        };
        number("mean_c", row.mean);
        number("std_dev_c", row.stdDev);
        number("old_offset_c", row.oldOffset);
        number("new_offset_c", row.newOffset);
        number("remaining_error_c", row.remainingError);
        if (!row.reason.isEmpty())
            channel.insert(QStringLiteral("reason"), row.reason);
        // The judgement's keys are added only for a channel with a mean that is not the reference.
        // Other channels lack these keys altogether rather than having them as null, and a reader
        // of the JSON must expect both.
        for (const records::CalibrationChannel& c : record.channels) {
            if (c.channel != row.channel.toInt() || c.writeState == QLatin1String("reference") || !c.mean)
                continue;
            optional("as_found_c", c.asFound);
            optional("as_left_c", c.asLeft);
            optional("tolerance_c", c.tolerance);
            channel.insert(QStringLiteral("expanded_u_c"), c.expandedU);
            channel.insert(QStringLiteral("verdict"), VerdictText(c));
            channel.insert(QStringLiteral("budget"),
                           QJsonObject{{QStringLiteral("reference_c"), c.uReference},
                                       {QStringLiteral("resolution_c"), c.uResolution},
                                       {QStringLiteral("repeatability_c"), c.uRepeatability},
                                       {QStringLiteral("stability_c"), c.uStability},
                                       {QStringLiteral("drift_c_per_min"),
                                        c.driftPerMinute ? QJsonValue(*c.driftPerMinute) : QJsonValue()},
                                       {QStringLiteral("sampling_s"), c.samplingSeconds},
                                       {QStringLiteral("k"), c.coverageFactor}});
        }
        channels.append(channel);
    }
    // "completed" is true only when the session reached its last phase; a run that broke off after
    // measuring still gives an object, with false here and, where there is one, the error's
    // message below.
    QJsonObject json{{QStringLiteral("station"), result.station},
                     {QStringLiteral("time"), IsoTime(result.started)},
                     {QStringLiteral("reference_c"), result.reference ? QJsonValue(*result.reference) : QJsonValue()},
                     {QStringLiteral("channels"), channels},
                     {QStringLiteral("completed"), result.phase == Phase::Done},
                     {QStringLiteral("certificate_number"), record.certificateNumber},
                     {QStringLiteral("tolerance_rule"), record.toleranceRule},
                     {QStringLiteral("decision_rule"), record.decisionRule},
                     {QStringLiteral("ambient_c"), record.ambient ? QJsonValue(*record.ambient) : QJsonValue()},
                     {QStringLiteral("operator"), record.operatorName}};
    if (!record.reference.name.isEmpty()) {
        const records::ReferenceStandard& r = record.reference;
        json.insert(QStringLiteral("reference_standard"),
                    QJsonObject{{QStringLiteral("name"), r.name},
                                {QStringLiteral("serial"), r.serial},
                                {QStringLiteral("certificate"), r.certificate},
                                {QStringLiteral("valid_until"), r.validUntil.toString(Qt::ISODate)},
                                {QStringLiteral("expanded_uncertainty_c"), r.expandedUncertainty},
                                {QStringLiteral("coverage_factor"), r.coverageFactor},
                                {QStringLiteral("expired_allowed"), record.expiredReferenceAllowed}});
    }
    // The module's ID, the reference channel and the error are left out when absent, unlike the
    // reference and ambient temperatures, which are null.
    if (result.moduleId)
        json.insert(QStringLiteral("module_id"), *result.moduleId);
    if (result.referenceChannel)
        json.insert(QStringLiteral("reference_channel"), *result.referenceChannel);
    if (result.error)
        json.insert(QStringLiteral("error"), result.error.message);
    return json;
}

// Asks on the terminal; only a typed yes writes.
bool AskToWrite(const CalibrationResult& result) {
    // Names just the channels whose write is still undecided; those with another state are not
    // part of the question.
    QStringList channels;
    for (const ChannelResult& c : result.channels)
        if (c.write == WriteState::NotAsked)
            channels << QString::number(c.offset.channel);
    std::fprintf(stderr, "Write the new offsets of channel %s? [y/N] ", channels.join(u',').toUtf8().constData());
    std::fflush(stderr);
    std::string answer;
    // End of input, such as Ctrl-D, counts as a no.
    if (!std::getline(std::cin, answer))
        return false;
    // The comparison is exact: "Yes" or "y" followed by a space also counts as a no.
    return answer == "y" || answer == "Y" || answer == "yes";
}

// What a calibration shows while it runs, on standard error: the stability (one line kept up to date on
// a terminal), the phases, lost polls and each channel written; on a terminal Enter samples at once.
class TerminalView {
public:
    // Keeps references to the run, the setup and the session, which must outlive the view. The
    // connections end with the loop and not with the view, yet their lambdas use this, so the view
    // has to exist for as long as the loop runs.
    TerminalView(const Invocation& run, const CalibrationSetup& setup, CalibrationSession& session, QEventLoop& loop)
        : m_run(run), m_setup(setup), m_session(session), m_stderrTerminal(::isatty(STDERR_FILENO) != 0) {
        QObject::connect(&session, &CalibrationSession::stability, &loop,
                         [this](const std::vector<ChannelStability>& channels, bool stable) { ShowStability(channels, stable); });
        QObject::connect(&session, &CalibrationSession::phaseChanged, &loop, [this](Phase phase) { ShowPhase(phase); });
        QObject::connect(&session, &CalibrationSession::pollFailed, &loop,
                         [](const ClientError& error) { Tell(QStringLiteral("poll lost: ") + error.message); });
        QObject::connect(&session, &CalibrationSession::channelWritten, &loop, [](int channel, WriteState state) {
            Tell(QStringLiteral("channel %1: %2").arg(channel).arg(WriteStateText(state)));
        });
        // On a terminal, Enter starts sampling at once, stable or not (a channel that never settles).
        if (::isatty(STDIN_FILENO) != 0 && !run.noWait) {
            m_enter = std::make_unique<QSocketNotifier>(STDIN_FILENO, QSocketNotifier::Read);
            QObject::connect(m_enter.get(), &QSocketNotifier::activated, &loop, [this] {
                m_enter->setEnabled(false); // the question before writing reads standard input itself
                std::string line;
                // The line is read only to remove it. Left in the input, it would be the answer
                // AskToWrite reads, and an empty answer means no.
                std::getline(std::cin, line);
                m_session.SampleNow();
            });
            Tell(QStringLiteral("press Enter to sample without waiting for stability"));
        }
    }

private:
    void ShowStability(const std::vector<ChannelStability>& channels, bool stable) {
        // On a terminal the line is redrawn in place: back to its start, erase to its end, print.
        // The erasing keeps a shorter line from showing the tail of a longer one. No newline
        // follows, so ShowPhase has to end the line. In a file or pipe the limits are told once
        // instead of a line for each update.
        if (m_stderrTerminal) {
            std::fprintf(stderr, "\r\033[K%s", StabilityLine(channels, stable).toUtf8().constData());
            std::fflush(stderr);
        } else if (!m_toldWaiting) {
            Tell(QStringLiteral("waiting for stability (drift at most %1 °C/min, std dev at most %2 °C over %3 s, "
                                "held %4 s)")
                     .arg(m_setup.stability.maxDriftPerMinute)
                     .arg(m_setup.stability.maxStdDev)
                     .arg(m_setup.stability.windowSeconds)
                     .arg(m_setup.stability.holdSeconds));
        }
        m_toldWaiting = true;
    }

    void ShowPhase(Phase phase) {
        // Ends the line that ShowStability left open; otherwise the next message would be appended
        // to it.
        if (m_stderrTerminal && m_toldWaiting && phase != Phase::Waiting)
            std::fputs("\n", stderr);
        // Cleared on leaving the wait, so the newline is written once and a later wait would
        // announce its limits again.
        m_toldWaiting = m_toldWaiting && phase == Phase::Waiting;
        // Once sampling has begun there is no wait to cut short. With the notifier off, what is
        // typed from here on stays in the input for AskToWrite.
        if (m_enter && phase != Phase::Waiting && phase != Phase::ReadingModule)
            m_enter->setEnabled(false);
        if (phase == Phase::Sampling)
            Tell(QStringLiteral("sampling: %1 samples, %2 s apart").arg(m_setup.samples).arg(m_run.intervalSeconds));
        else if (phase == Phase::Confirming && m_setup.confirmationSamples > 0)
            Tell(QStringLiteral("confirming: %1 samples at the new offsets").arg(m_setup.confirmationSamples));
    }

    const Invocation& m_run;
    const CalibrationSetup& m_setup;
    CalibrationSession& m_session;
    const bool m_stderrTerminal;
    // Set by the first stability update of a wait. On a terminal it also means that an unfinished
    // line is on the screen.
    bool m_toldWaiting = false;
    // Empty when standard input is not a terminal or with --no-wait, so test it before use.
    std::unique_ptr<QSocketNotifier> m_enter;
};

// The result on standard output in the format asked, and the certificate to --report; the exit status.
int PrintResult(const Invocation& run, const CalibrationResult& result, const records::CalibrationRecord& record,
                bool afterWrite, PdfWriter pdf) {
    int status = exit_code::Done;
    Sink out(stdout);
    switch (run.format) {
    case Format::Json:
        out.Write(JsonText(ResultJson(result, record)));
        break;
    case Format::Csv:
        out.Write(CertificateCsv(record));
        break;
    // Text and any format without a case of its own end up here.
    default:
        out.Write(ResultText(result, afterWrite) + CertificateText(record));
        break;
    }
    if (!out.ok())
        status = Failed(QStringLiteral("cannot write the output: %1").arg(out.errorText()), exit_code::OutputFailed);
    // Runs even when standard output failed, so a closed pipe does not cost the user the
    // certificate file.
    if (!run.report.empty()) {
        const QString path = QString::fromStdString(run.report);
        // The path decides the writer. An empty string means success, anything else is the reason;
        // a PDF path without a loaded writer yields a reason too, instead of calling an empty pdf.
        const QString why = !IsPdfReport(path) ? SaveCsvReport(record, path)
                            : pdf              ? pdf(record, path, {})
                                               : QStringLiteral("cannot write %1: the PDF writer is not loaded").arg(path);
        if (!why.isEmpty())
            status = Failed(why, exit_code::OutputFailed);
        else
            Tell(QStringLiteral("certificate %1 written to %2")
                     .arg(record.certificateNumber, QString::fromStdString(run.report)));
    }
    return status;
}

// 7 when a channel needs attention: no new offset where one was due, or a verdict other than a pass.
int ExitStatus(const CalibrationResult& result, const records::CalibrationRecord* record, const StopSignals& stop,
               int outputStatus) {
    // The order sets the precedence: a session error outranks a failed output, and that outranks a
    // channel needing attention. A cancellation caused by a stop signal takes the signal's exit
    // code, any other error the code of its kind.
    if (result.error)
        return Failed(result.error.message, result.error.kind == ErrorKind::Cancelled && stop.Requested()
                                                ? stop.ExitCode()
                                                : ExitCodeOf(result.error.kind));
    if (outputStatus != exit_code::Done)
        return outputStatus;
    const bool allDone = std::all_of(result.channels.begin(), result.channels.end(), [](const ChannelResult& c) {
        return c.write == WriteState::Written || c.write == WriteState::Unchanged;
    });
    // Just these two verdicts count against the run. Another verdict text, or no record at all,
    // leaves the status to the writes.
    const bool allAccepted = record == nullptr ||
                             std::none_of(record->channels.begin(), record->channels.end(), [](const auto& c) {
                                 return c.verdict == QLatin1String("conditional") || c.verdict == QLatin1String("fail");
                             });
    return allDone && allAccepted ? exit_code::Done : exit_code::Attention;
}

} // namespace

// Returns Done when the setup is ready for RunCalibrate; on any other value the reason has already
// been printed and the caller should exit with it.
int PrepareCalibrate(const Invocation& run, CalibrationSetup& setup) {
    // Checked before all else: with input redirected from an empty source, AskToWrite would read a
    // no only after the whole measurement had been made.
    if (!run.yes && ::isatty(STDIN_FILENO) == 0)
        return Failed(QStringLiteral("calibrate asks before writing, and standard input is not a terminal: give "
                                     "--yes to write without asking"),
                      exit_code::BadUsage);
    // Calibrates the first station alone; the list must not be empty.
    setup.station = run.stations.front();
    setup.channels = run.channels;
    setup.reference = run.reference;
    setup.referenceChannel = run.referenceChannel;
    setup.samples = run.samples;
    // Adding 0.5 rounds to the nearest millisecond: 1.2346 s becomes 1234.6 + 0.5 = 1235.1 and so
    // 1235 ms, where plain truncation would give 1234.
    setup.interval = std::chrono::milliseconds{static_cast<long long>(run.intervalSeconds * 1000 + 0.5)};
    // Filled by position with four plain numbers, so a changed member order in the limits would
    // still compile and swap their meaning.
    setup.stability = {run.windowSeconds, run.maxDriftPerMinute, run.maxStdDev, run.holdSeconds};
    setup.offsets.maxStdDev = run.maxSpread;
    setup.waitForStability = !run.noWait;
    setup.confirmationSamples = run.confirmSamples;
    setup.ambient = run.ambient;
    setup.operatorName = QString::fromStdString(run.operatorName);
    // A fixed figure wins over a class when both are given; with neither, the setup keeps its
    // default.
    if (run.tolerance)
        setup.tolerance = {std::nullopt, run.tolerance};
    else if (run.toleranceClass)
        setup.tolerance = {static_cast<ToleranceClass>(*run.toleranceClass), std::nullopt};
    setup.allowExpiredReference = run.allowExpiredReference;
    if (!run.referenceStandard.empty()) {
        int status = exit_code::Done;
        const auto reference = FindReferenceStandard(run, status);
        if (!reference)
            return status;
        setup.referenceStandard = *reference;
    }
    // Has to follow the lookup above, which fills in the standard whose validity is checked here
    // against today's date.
    if (setup.ReferenceExpired(QDate::currentDate())) {
        if (!setup.allowExpiredReference)
            return Failed(ExpiredReferenceText(setup.referenceStandard) +
                              QStringLiteral("; nothing was sent (--allow-expired-reference uses it all the same, and "
                                             "the certificate says so)"),
                          exit_code::BadUsage);
        Tell(QStringLiteral("warning: ") + ExpiredReferenceText(setup.referenceStandard) +
             QStringLiteral("; used as --allow-expired-reference asks, and the certificate says so"));
    }
    if (const QString why = CheckSetup(setup); !why.isEmpty())
        return Failed(why, exit_code::BadUsage);
    return exit_code::Done;
}

int RunCalibrate(const Invocation& run, const CalibrationSetup& setup, client::ModuleClient& client,
                 const std::shared_ptr<void>& recording, PdfWriter pdf) {
    // The port is dereferenced unchecked, so the invocation must have one. The session is declared
    // before the loop and the view and thus destroyed after both.
    CalibrationSession session(client, setup, QString::fromStdString(run.port->Text()));
    StopSignals stop;
    QEventLoop loop;
    TerminalView view(run, setup, session, loop);
    bool afterWrite = false;
    QObject::connect(&session, &CalibrationSession::computed, &loop, [&](const CalibrationResult& result) {
        // In the other formats the table is not shown here, because the result is meant for a
        // program.
        if (run.format == Format::Text)
            Tell(ResultText(result, false).trimmed());
        // With nothing to write there is no question, but the session still gets its answer.
        // afterWrite stays false, so the final table is not headed as one after writing.
        if (!result.AnyWritable()) {
            session.Decline();
            return;
        }
        // Set before the answer is known: a declined run also prints the final form of the table,
        // with the reasons.
        afterWrite = true;
        // The question blocks this thread, so no timer or signal handler of the loop runs until it
        // is answered.
        if (run.yes || AskToWrite(result))
            session.Write();
        else
            session.Decline();
    });
    // Queued, so the loop quits only after the session's code that emitted the signal has
    // returned.
    QObject::connect(&session, &CalibrationSession::finished, &loop, &QEventLoop::quit, Qt::QueuedConnection);
    // A stop request does not quit the loop itself. It cancels the session, and the loop goes on
    // until finished arrives, so the result can be read below in its final state.
    QObject::connect(&stop, &StopSignals::stopRequested, &session, &CalibrationSession::Cancel);
    // Starts the session from within the running loop, when all the handlers above are connected.
    QTimer::singleShot(0, &session, &CalibrationSession::Start);
    loop.exec();

    const CalibrationResult& result = session.result();
    if (result.channels.empty() || !result.reference)
        return ExitStatus(result, nullptr, stop, exit_code::Done); // nothing measured: no certificate
    const records::CalibrationRecord record = CalibrationRecordOf(result, setup, QStringLiteral("mv61q-cli"));
    // Recorded before anything is printed, so a failing output or report file does not lose the
    // record.
    AddRecord(recording, record);
    // The interval is kept under the module's ID, so without one there is nothing to attach it to.
    if (run.calibrationInterval && result.moduleId)
        AddRecord(recording, records::DueInterval{*result.moduleId, *run.calibrationInterval});
    // PrintResult is an argument and therefore runs first: the result is on standard output before
    // ExitStatus prints an error.
    return ExitStatus(result, &record, stop, PrintResult(run, result, record, afterWrite, pdf));
}

int RunHealth(const Invocation& run, client::ModuleClient& client) {
    const std::uint8_t station = run.stations.front();
    // The types are read once, before the watch, and passed to the monitor with each set of
    // readings. A failure here ends the command, whereas a lost temperature poll later does not.
    const auto types = client::Await<client::ModuleReading>(
        [&](client::Callback<client::ModuleReading> done) { client.Read(station, {client::Item::Types}, done); });
    if (!types.ok())
        return Failed(types.error.message, ExitCodeOf(types.error.kind));
    std::array<std::optional<std::uint16_t>, Channels> typeCodes{};
    for (std::size_t i = 0; i < typeCodes.size(); ++i)
        typeCodes[i] = (*types->types)[i];

    // The watch is the window; a stuck reading must last half of it, at most the usual minute.
    HealthLimits limits;
    limits.windowSeconds = run.durationSeconds;
    // With a usual limit of 60 s, a 60 s watch lowers it to 30 s, while a 300 s watch keeps 60 s,
    // as half of it would be 150 s.
    limits.stuckSeconds = std::min(limits.stuckSeconds, run.durationSeconds / 2);
    HealthMonitor monitor(limits);

    QElapsedTimer clock;
    clock.start();
    StopSignals stop;
    QEventLoop loop;
    QTimer timer;
    timer.setSingleShot(true);
    ClientError lastError;
    int polls = 0;
    bool stopped = false;
    const auto seconds = [&clock] { return static_cast<double>(clock.nsecsElapsed()) / 1e9; };
    // One poll at a time: the single-shot timer is started again only when the answer or error is
    // in, so a slow module stretches the spacing and requests never overlap. The lambdas use this
    // function's locals by reference, so the loop must not end while a request is pending.
    const std::function<void()> poll = [&] {
        client.Read(station, {client::Item::Temperatures}, [&](client::Result<client::ModuleReading> reading) {
            if (reading.ok() && reading->temperatures) {
                Readings readings;
                for (std::size_t i = 0; i < readings.size(); ++i)
                    readings[i] = (*reading->temperatures)[i].Celsius();
                monitor.Add(seconds(), readings, typeCodes);
                ++polls;
            } else {
                lastError = reading.error;
                Tell(QStringLiteral("poll lost: ") + reading.error.message);
            }
            // The time is checked after a poll, not before, so even a very short watch makes one.
            // The last poll may end somewhat after the duration asked for.
            if (stopped || seconds() >= run.durationSeconds)
                return loop.quit();
            timer.start(std::chrono::milliseconds{static_cast<long long>(run.intervalSeconds * 1000 + 0.5)});
        });
    };
    QObject::connect(&timer, &QTimer::timeout, &loop, poll);
    // An active timer means no request is pending, and the loop can end at once. Otherwise only
    // the flag is set and the pending poll's callback quits, because that callback still needs the
    // locals here.
    QObject::connect(&stop, &StopSignals::stopRequested, &loop, [&] {
        stopped = true;
        if (timer.isActive()) {
            timer.stop();
            loop.quit();
        }
    });
    Tell(QStringLiteral("watching station %1 for %2 s").arg(station).arg(run.durationSeconds));
    poll();
    loop.exec();
    // Lost polls are tolerated as long as one was answered. With none, the last error gives the
    // message and the exit status.
    if (polls == 0)
        return Failed(lastError ? lastError.message : QStringLiteral("no poll was answered"),
                      lastError ? ExitCodeOf(lastError.kind) : exit_code::NoAnswer);

    bool anyHint = false;
    QJsonArray json;
    QString text = run.format == Format::Csv ? CsvLine({QStringLiteral("channel"), QStringLiteral("hint"),
                                                        QStringLiteral("text")})
                                             : QString();
    for (int channel = 1; channel <= Channels; ++channel) {
        const std::vector<HealthHint> hints = monitor.Hints(channel);
        anyHint = anyHint || !hints.empty();
        QJsonArray keys;
        QStringList texts;
        for (HealthHint hint : hints) {
            const QString key = QString::fromUtf8(HintKey(hint).data(), static_cast<qsizetype>(HintKey(hint).size()));
            const QString said = QString::fromUtf8(HintText(hint).data(), static_cast<qsizetype>(HintText(hint).size()));
            keys.append(key);
            texts << said;
            // CSV has a line per hint, so a healthy channel has no line at all; the text format
            // says "ok" for it, and JSON gives it an empty list.
            if (run.format == Format::Csv)
                text += CsvLine({QString::number(channel), key, said});
        }
        json.append(QJsonObject{{QStringLiteral("channel"), channel}, {QStringLiteral("hints"), keys}});
        if (run.format == Format::Text)
            text += QStringLiteral("channel %1: %2\n")
                        .arg(channel)
                        .arg(texts.isEmpty() ? QStringLiteral("ok") : texts.join(QStringLiteral("; ")));
    }
    Sink out(stdout);
    // "polls" counts the answered polls alone, and "seconds" is the duration asked for.
    out.Write(run.format == Format::Json
                  ? JsonText(QJsonObject{{QStringLiteral("station"), station},
                                         {QStringLiteral("polls"), polls},
                                         {QStringLiteral("seconds"), run.durationSeconds},
                                         {QStringLiteral("channels"), json}})
                  : text);
    if (!out.ok())
        return Failed(QStringLiteral("cannot write the output: %1").arg(out.errorText()), exit_code::OutputFailed);
    // A single hint on one channel is enough for the attention status, whatever the format.
    return anyHint ? exit_code::Attention : exit_code::Done;
}

} // namespace mv61q::cli
