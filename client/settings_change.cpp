/*
 * Moves a module to another station address or other line settings, or resets its communication,
 * and reports success only after the module has answered at the target settings. A change runs as
 * a chain of asynchronous steps: identify the module, check that a new address is free, write,
 * read back at the old settings, restart, then verify at the new ones. A reset joins that chain at
 * the verification. The steps share one run object, which holds the old and target settings, the
 * writes still to do and the names of those done. The port must stay on the old line settings
 * until the verification begins.
 */
#include "settings_change.h"

#include "registers.h"

#include <QElapsedTimer>
#include <QPointer>
#include <QTimer>

#include <memory>

namespace mv61q::client {

namespace {

// Both ends count, hence the + 1: registers 10 to 13, say, would be 4 registers, not 3.
constexpr std::uint16_t SettingsBlockCount = reg::ParityCode - reg::StationAddress + 1;
// Pause between two tries at the new settings while the module restarts.
constexpr int RetryPauseMs = 50;

QString Where(std::uint16_t station, const LineCodes& line) {
    return QStringLiteral("station %1, %2").arg(station).arg(QString::fromStdString(DescribeLine(line)));
}

// One request serves every stage: the same block gives the address, the line codes and the ID, so
// identifying, checking for a free address, reading back and verifying all interpret their answers
// alike through ReadingOf.
Request SettingsRead(std::uint8_t station) {
    return ReadRegisters(station, reg::StationAddress, SettingsBlockCount);
}

// One change or reset under way. Nothing but the pending callbacks and timers owns it: each
// captures a shared pointer to the run, which ends when the last of them is gone. It must
// therefore be created by make_shared before a step is started. Callbacks that go on with the
// client first check that it still exists; if it is gone the run ends without calling m_done.
class ChangeRun : public std::enable_shared_from_this<ChangeRun> {
public:
    ChangeRun(ModuleClient& client, std::uint8_t station, SettingsChangeOptions options, Callback<SettingsOutcome> done)
        : m_client(&client), m_options(options), m_done(std::move(done)) {
        m_outcome.oldStation = station;
        m_outcome.oldLine = client.transport().line();
        // The target starts out equal to the old settings, so whatever the change leaves out is
        // still compared with its old value by Matches.
        m_newStation = station;
        m_newLine = m_outcome.oldLine;
    }

    // Queues one write for each setting given, then starts with the identification. All writes are
    // addressed to the old station, even those that follow the write of a new address, because the
    // module is expected to keep its old settings until it restarts.
    void StartChange(const SettingsChange& change) {
        const std::uint8_t station = static_cast<std::uint8_t>(m_outcome.oldStation);
        // Keeps m_writes and m_writeNames in step: entry for entry they describe the same write,
        // and WriteNext removes the front of both together.
        const auto add = [&](Quantity quantity, std::optional<std::uint16_t> value, QString text) {
            if (!value)
                return;
            m_writes.push_back(WriteQuantity(station, quantity, *value));
            m_writeNames.push_back(std::move(text));
        };
        if (change.station)
            m_newStation = *change.station;
        // The initializer is positional: baud, stop bits, parity. The writes below go in another
        // order, so the two lists must not be aligned by mistake.
        m_newLine = {change.baudCode.value_or(m_newLine.baud), change.stopBitsCode.value_or(m_newLine.stopBits),
                     change.parityCode.value_or(m_newLine.parity)};
        add(Quantity::StationAddress, change.station, QStringLiteral("station = %1").arg(m_newStation));
        add(Quantity::BaudCode, change.baudCode, QStringLiteral("baud = %1").arg(BaudRateOfCode(m_newLine.baud).value_or(0)));
        add(Quantity::ParityCode, change.parityCode,
            QStringLiteral("parity = %1").arg(QString::fromLatin1(ParityName(m_newLine.parity).data())));
        add(Quantity::StopBitsCode, change.stopBitsCode,
            QStringLiteral("stop bits = %1").arg(QString::fromLatin1(StopBitsName(m_newLine.stopBits).data())));
        Identify();
    }

    // The target is the default station and line. The clock starts here and not in SendReset, so
    // that keepTrying covers all the tries together and not each one anew.
    void StartReset(milliseconds keepTrying) {
        m_newStation = DefaultStation;
        m_newLine = DefaultLine;
        m_deadline.start();
        m_wait = keepTrying;
        SendReset();
    }

private:
    ModuleClient* Client() { return m_client.data(); }

    // Sends the reset again and again until it is answered or keepTrying has run out. No ID is
    // read beforehand, so m_idBefore stays empty and Verified leaves out its comparison of IDs.
    void SendReset() {
        auto self = shared_from_this();
        const Request reset = CommResetRequest(static_cast<std::uint8_t>(m_outcome.oldStation));
        Client()->transport().Send(reset, Client()->TimeoutOf(reset), [self](Result<Answer> answer) {
            if (!self->Client())
                return;
            // Send hands over an exception answer as a successful result, unlike Transact, whose
            // callers here find it in error.kind. This test must come before the plain ok() below,
            // or a refused reset would count as done.
            if (answer.ok() && answer->status == AnswerStatus::Exception) {
                ClientError error = ExceptionError(answer->station, answer->exceptionCode);
                error.message += QStringLiteral(" (the module takes the reset only within 2 s of power-up)");
                return self->m_done(Result<SettingsOutcome>::Fail(error));
            }
            if (answer.ok()) {
                self->m_outcome.written << QStringLiteral("communication reset");
                return self->VerifyAtNew();
            }
            // Only silence or a garbled answer is worth another try; a lost port, for instance,
            // ends the run. The time is checked before the pause: with keepTrying at 5000 ms, a
            // try that fails at 4990 ms is still followed by one at about 5040 ms. With 0 the
            // reset is sent once.
            const bool again = answer.error.kind == ErrorKind::NoAnswer || answer.error.kind == ErrorKind::BadAnswer;
            if (again && self->m_deadline.elapsed() < self->m_wait.count())
                return self->Later([self] { self->SendReset(); });
            self->m_done(Result<SettingsOutcome>::Fail(answer.error));
        });
    }

    // The module's ID, so that the module answering at the new settings is known to be the same one.
    void Identify() {
        auto self = shared_from_this();
        Client()->Transact(SettingsRead(static_cast<std::uint8_t>(m_outcome.oldStation)), [self](Result<Answer> answer) {
            if (!self->Client())
                return;
            // A module that cannot be read at the old settings ends the run here, before anything
            // is written.
            if (!answer.ok())
                return self->Fail(answer.error);
            self->m_idBefore = self->ReadingOf(*answer).id;
            if (self->m_newStation != self->m_outcome.oldStation)
                return self->CheckNewStationFree();
            self->WriteNext();
        });
    }

    // Two modules at one address answer each other's requests: a new address must be free.
    void CheckNewStationFree() {
        auto self = shared_from_this();
        Client()->Transact(SettingsRead(static_cast<std::uint8_t>(m_newStation)), [self](Result<Answer> answer) {
            if (!self->Client())
                return;
            if (!answer.ok() && answer.error.kind == ErrorKind::NoAnswer)
                return self->WriteNext();
            // An exception or a damaged answer still proves that something is at that address, so
            // both fall through to the refusal below. Other errors say nothing about the address
            // and are reported as they are.
            if (!answer.ok() && answer.error.kind != ErrorKind::Exception && answer.error.kind != ErrorKind::BadAnswer)
                return self->Fail(answer.error);
            const auto id = answer.ok() ? self->ReadingOf(*answer).id : std::nullopt;
            const QString who = id ? QStringLiteral("the module with ID %1 answers there").arg(*id)
                                   : QStringLiteral("something answers there (%1)").arg(answer.error.message);
            self->Fail(MakeError(ErrorKind::NotPossible, QStringLiteral("station %1 is taken: %2; nothing was written")
                                                             .arg(self->m_newStation)
                                                             .arg(who)));
        });
    }

    bool StopRequested() const { return m_options.stopRequested && m_options.stopRequested(); }

    // Stopped between two writes: what the module holds now, exactly.
    void Stopped() {
        QString message = QStringLiteral("interrupted: ");
        if (m_outcome.written.isEmpty()) {
            message += QStringLiteral("nothing was written; the module answers at %1")
                           .arg(Where(m_outcome.oldStation, m_outcome.oldLine));
        } else {
            message += QStringLiteral("written %1, not restarted: the module takes it at its next restart and "
                                      "answers at %2 until then")
                           .arg(m_outcome.written.join(QStringLiteral(", ")), Where(m_outcome.oldStation, m_outcome.oldLine));
        }
        if (!m_writeNames.empty())
            message += QStringLiteral("; not written: %1").arg(QStringList(m_writeNames.begin(), m_writeNames.end()).join(QStringLiteral(", ")));
        ClientError error = MakeError(ErrorKind::Cancelled, message);
        error.completed = m_outcome.written;
        m_done(Result<SettingsOutcome>::Fail(std::move(error)));
    }

    // Sends the front write and calls itself from the answer, so there is one write on the line at
    // a time and a stop request takes effect between two of them. A change with no writes goes
    // straight to the read-back.
    void WriteNext() {
        if (m_writes.empty())
            return ReadBackAtOld();
        if (StopRequested())
            return Stopped();
        auto self = shared_from_this();
        const Request write = m_writes.front();
        Client()->Transact(write, [self](Result<Answer> answer) {
            if (!self->Client())
                return;
            if (!answer.ok() && answer.error.kind != ErrorKind::NoAnswer)
                return self->Fail(answer.error);
            // The unanswered write stays in the queue and out of m_outcome.written, because only a
            // confirmed one is moved there; what the module really holds is left to the
            // verification.
            if (!answer.ok()) // the module may have moved to the new settings before it answered
                return self->VerifyAtNew();
            self->m_outcome.written << self->m_writeNames.front();
            self->m_writes.erase(self->m_writes.begin());
            self->m_writeNames.erase(self->m_writeNames.begin());
            self->WriteNext();
        });
    }

    // Still at the old settings: a module that keeps them until it restarts answers here with the
    // new values stored.
    void ReadBackAtOld() {
        auto self = shared_from_this();
        Client()->Transact(SettingsRead(static_cast<std::uint8_t>(m_outcome.oldStation)), [self](Result<Answer> answer) {
            if (!self->Client())
                return;
            // An exception comes from a module that is still here and refuses, so it ends the run.
            // Other failures may mean that it has already moved, which the verification finds out.
            if (!answer.ok())
                return answer.error.kind == ErrorKind::Exception ? self->Fail(answer.error) : self->VerifyAtNew();
            const ModuleReading stored = self->ReadingOf(*answer);
            if (self->Matches(stored))
                return self->RestartThenVerify();
            self->Fail(MakeError(ErrorKind::Mismatch, QStringLiteral("the module at %1 holds %2 after the write, not %3")
                                                         .arg(Where(self->m_outcome.oldStation, self->m_outcome.oldLine),
                                                              Where(stored.station.value_or(0), stored.Line().value_or(LineCodes{})),
                                                              Where(self->m_newStation, self->m_newLine))));
        });
    }

    void RestartThenVerify() {
        if (m_newStation == m_outcome.oldStation && m_newLine == m_outcome.oldLine)
            return VerifyAtNew(); // nothing to take effect
        // The last point at which a stop leaves the module reachable at its old settings; from the
        // restart on the run goes through to its result.
        if (StopRequested())
            return Stopped();
        auto self = shared_from_this();
        Client()->Restart(static_cast<std::uint8_t>(m_outcome.oldStation), [self](Result<bool> restarted) {
            if (!self->Client())
                return;
            // Only an explicit refusal stops the run. A module that is restarting may well not
            // answer the request, so other failures count as restarted and TryNew decides.
            if (!restarted.ok() && restarted.error.kind == ErrorKind::Exception)
                return self->Fail(restarted.error);
            self->m_outcome.restarted = true;
            self->VerifyAtNew();
        });
    }

    // Moves a serial port to the target line and gives the module answerWait to appear there. The
    // clock is started anew, so time spent on reset tries does not shorten this wait.
    void VerifyAtNew() {
        // Over TCP the device server keeps its own line settings; only a serial port follows the module.
        if (Client()->transport().endpoint().IsSerial() && m_newLine != Client()->transport().line()) {
            if (ClientError error = Client()->transport().ChangeLine(m_newLine))
                return Fail(error);
        }
        m_deadline.start();
        m_wait = m_options.answerWait;
        TryNew();
    }

    // Repeats the read while the module may still be starting. Once answerWait is over, silence or
    // garbled answers lead to a last look at the old settings, while other errors end the run at
    // once.
    void TryNew() {
        auto self = shared_from_this();
        const Request read = SettingsRead(static_cast<std::uint8_t>(m_newStation));
        Client()->transport().Send(read, Client()->TimeoutOf(read), [self, read](Result<Answer> answer) {
            if (!self->Client())
                return;
            if (answer.ok() && answer->status == AnswerStatus::Exception)
                return self->Fail(ExceptionError(answer->station, answer->exceptionCode));
            if (answer.ok())
                return self->Verified(self->ReadingOf(*answer));
            const bool again = answer.error.kind == ErrorKind::NoAnswer || answer.error.kind == ErrorKind::BadAnswer;
            if (again && self->m_deadline.elapsed() < self->m_wait.count())
                return self->Later([self] { self->TryNew(); });
            if (!again)
                return self->Fail(answer.error);
            self->TryOldAfterSilence();
        });
    }

    // Success needs both the target settings and, where an ID was read before, the same ID. A
    // reading without an ID then fails as well: an empty optional differs from 17, and the message
    // shows ID 0.
    void Verified(const ModuleReading& reading) {
        m_outcome.station = reading.station.value_or(0);
        m_outcome.line = reading.Line().value_or(LineCodes{});
        m_outcome.id = reading.id.value_or(0);
        if (!Matches(reading))
            return Fail(MakeError(ErrorKind::Mismatch, QStringLiteral("the module answers at %1 but holds %2")
                                                          .arg(Where(m_newStation, m_newLine),
                                                               Where(m_outcome.station, m_outcome.line))));
        if (m_idBefore && reading.id != m_idBefore)
            return Fail(MakeError(ErrorKind::Mismatch,
                                  QStringLiteral("another module answers at %1: ID %2, not %3, the module written; "
                                                 "two modules may share that address now")
                                      .arg(Where(m_newStation, m_newLine))
                                      .arg(m_outcome.id)
                                      .arg(*m_idBefore)));
        m_done(Result<SettingsOutcome>::Ok(m_outcome));
    }

    // No answer at the new settings: is it still at the old ones? The port goes back there either way.
    void TryOldAfterSilence() {
        const QString change = QStringLiteral("the module does not answer at %1 (was %2)")
                                   .arg(Where(m_newStation, m_newLine), Where(m_outcome.oldStation, m_outcome.oldLine));
        if (Client()->transport().endpoint().IsSerial() && Client()->transport().line() != m_outcome.oldLine)
            Client()->transport().ChangeLine(m_outcome.oldLine);
        auto self = shared_from_this();
        const Request read = SettingsRead(static_cast<std::uint8_t>(m_outcome.oldStation));
        // No check of the client is needed here: the callback uses nothing but the run's own data,
        // which the captured pointer keeps alive.
        Client()->transport().Send(read, Client()->TimeoutOf(read), [self, change](Result<Answer> answer) {
            const QString where = answer.ok() ? QStringLiteral("; it still answers at the old settings")
                                              : QStringLiteral("; it does not answer at the old settings either");
            ClientError error = MakeError(ErrorKind::NoAnswer, change + where + self->WrittenNote());
            error.completed = self->m_outcome.written;
            self->m_done(Result<SettingsOutcome>::Fail(error));
        });
    }

    QString WrittenNote() const {
        return m_outcome.written.isEmpty() ? QString()
                                           : QStringLiteral(" (written: %1)").arg(m_outcome.written.join(QStringLiteral(", ")));
    }

    // Common end for failures after the start of a change or a verification: the caller learns
    // from both the message and error.completed which settings the module had already accepted.
    void Fail(ClientError error) {
        error.message += WrittenNote();
        error.completed = m_outcome.written;
        m_done(Result<SettingsOutcome>::Fail(std::move(error)));
    }

    // The reading's values are optional, and an empty one never equals the target, so an
    // incomplete reading does not pass as a match.
    bool Matches(const ModuleReading& reading) const {
        return reading.station == m_newStation && reading.Line() == m_newLine;
    }

    // The request is built again because the answer's values can only be assigned to registers by
    // knowing which were asked for; the answer's station is enough to rebuild it.
    static ModuleReading ReadingOf(const Answer& answer) {
        ModuleReading reading;
        reading.Take(ValuesOf(SettingsRead(answer.station), answer));
        return reading;
    }

    // The client is the timer's context: if it is destroyed during the pause, the step is never
    // run. Callers must have checked that Client() is not null.
    void Later(std::function<void()> step) {
        QTimer::singleShot(RetryPauseMs, Client(), std::move(step));
    }

    QPointer<ModuleClient> m_client;
    SettingsChangeOptions m_options;
    Callback<SettingsOutcome> m_done;
    SettingsOutcome m_outcome;
    std::uint16_t m_newStation = 0;
    LineCodes m_newLine;
    std::vector<Request> m_writes;
    std::vector<QString> m_writeNames;
    // Measures the time since its start, for the reset tries and then again for the verification;
    // m_wait holds the limit that goes with it.
    QElapsedTimer m_deadline;
    milliseconds m_wait{0};
    std::optional<std::uint16_t> m_idBefore; // the module's ID, read before the change
};

} // namespace

// Judges the change without touching the port or the module; an empty error means it may go ahead.
// The codes are validated first, and the rate check further down relies on that when it
// dereferences the rate.
ClientError CheckSettingsChange(const Transport& transport, const SettingsChange& change) {
    const auto refuse = [](QString why) { return MakeError(ErrorKind::NotPossible, std::move(why)); };
    if (change.station && !IsValidStationAddress(*change.station))
        return refuse(QStringLiteral("a station address is 1..247"));
    if (change.baudCode && !BaudRateOfCode(*change.baudCode))
        return refuse(QStringLiteral("the module has no such rate"));
    if (change.parityCode && !IsValidParityCode(*change.parityCode))
        return refuse(QStringLiteral("no such parity"));
    if (change.stopBitsCode && !IsValidStopBitsCode(*change.stopBitsCode))
        return refuse(QStringLiteral("no such number of stop bits"));
    // A change of the address alone is done here, so it is also possible through a network
    // connection, which the next test refuses for line settings.
    if (!change.ChangesLine())
        return {};
    if (!transport.endpoint().IsSerial())
        return refuse(QStringLiteral("the line settings of a module behind %1 cannot be changed from here: the "
                                     "device server would no longer reach it")
                          .arg(QString::fromStdString(transport.endpoint().Text())));
    if (change.baudCode) {
        const OpenFailure rate = CheckRate(*BaudRateOfCode(*change.baudCode));
        if (rate.Failed())
            return refuse(DescribeOpenFailure(rate) + QStringLiteral(": the module would be out of reach"));
    }
    // An absent stop bits code does not equal 1, so a change that leaves the stop bits alone
    // passes.
    if (change.stopBitsCode == 1)
        return refuse(QStringLiteral("1.5 stop bits cannot be set on this port: the module would be out of reach"));
    return {};
}

void ChangeSettings(ModuleClient& client, std::uint8_t station, const SettingsChange& change,
                    const SettingsChangeOptions& options, Callback<SettingsOutcome> done) {
    ClientError error = CheckSettingsChange(client.transport(), change);
    Transport& transport = client.transport();
    if (!error && change.ChangesLine()) {
        // The port must be able to follow the module before the module is told to move.
        const LineCodes old = transport.line();
        const LineCodes target{change.baudCode.value_or(old.baud), change.stopBitsCode.value_or(old.stopBits),
                               change.parityCode.value_or(old.parity)};
        // A trial on the real port: it takes the target settings and goes straight back, with
        // nothing sent in between. Drivers can refuse a setting that the checks above let through.
        if (ClientError refused = transport.ChangeLine(target))
            error = MakeError(ErrorKind::NotPossible, refused.message + QStringLiteral(": the module would be out of reach"));
        else
            transport.ChangeLine(old);
    }
    if (error) {
        // The failure is reported from the event loop, never from inside this call, so the caller
        // need not expect its callback before the call returns. With the client as context it is
        // dropped if the client goes first.
        QTimer::singleShot(0, &client, [done, error] { done(Result<SettingsOutcome>::Fail(error)); });
        return;
    }
    std::make_shared<ChangeRun>(client, station, options, std::move(done))->StartChange(change);
}

// There is no settings check and no trial of the port here. keepTrying limits how long the reset
// is repeated; how long the module is then awaited at the default settings comes from
// options.answerWait.
void ResetCommunication(ModuleClient& client, std::uint8_t station, milliseconds keepTrying,
                        const SettingsChangeOptions& options, Callback<SettingsOutcome> done) {
    std::make_shared<ChangeRun>(client, station, options, std::move(done))->StartReset(keepTrying);
}

} // namespace mv61q::client
