/*
 * Runs one chain of requests per port, all of them from the event loop: Start opens the ports,
 * each answer's callback calls Next for the following request, and EndPort closes a port and
 * settles its count. The done count reaches the total even when a port fails or the scan is
 * cancelled, because EndPort adds the probes that were not made. The scan is finished when the
 * count of running ports falls to zero.
 */
#include "bus_scan.h"

#include "make_transport.h"

#include <QPointer>

namespace mv61q::client {

// One port's place in the scan: `line` indexes target.lines and `station` is the next one to ask.
// Callbacks keep plain pointers to a run; these hold because each run is allocated on its own and
// stays in m_runs as long as the scan lives.
struct BusScan::PortRun {
    ScanTarget target;
    std::unique_ptr<ModuleClient> client;
    std::size_t line = 0;
    std::uint16_t station = 0;
    int left = 0; // probes not yet counted as done
    // Lets EndPort be called again for the same port, as can happen when Cancel ends a port that
    // is still opening, without counting it twice.
    bool ended = false;
};

// Rates form the outer loop and parities the inner one, so parities {0, 2} give two neighbouring
// entries for each usable rate. No parities give no lines.
std::vector<LineCodes> EveryLine(const std::vector<std::uint16_t>& parities, std::uint16_t stopBits) {
    std::vector<LineCodes> lines;
    for (std::uint16_t code = 0; code < BaudRateByCode.size(); ++code) {
        const auto rate = BaudRateOfCode(code);
        if (!rate || CheckRate(*rate).Failed())
            continue;
        for (std::uint16_t parity : parities)
            lines.push_back({code, stopBits, parity});
    }
    return lines;
}

BusScan::BusScan(std::vector<ScanTarget> targets, ScanOptions options, QObject* parent)
    : QObject(parent), m_options(options) {
    // Both ends are included: stations 1 to 10 at two line settings make 20 probes.
    const int stations = std::max(0, m_options.lastStation - m_options.firstStation + 1);
    for (ScanTarget& target : targets) {
        auto run = std::make_unique<PortRun>();
        // Cut before the probes are counted, so that the total holds none for settings that are
        // not used.
        if (!target.endpoint.IsSerial() && target.lines.size() > 1)
            target.lines.resize(1);
        run->left = stations * static_cast<int>(target.lines.size());
        m_total += run->left;
        run->target = std::move(target);
        m_runs.push_back(std::move(run));
    }
}

BusScan::~BusScan() = default;

void BusScan::Start() {
    // Set to the full count before the loop, since a port can end inside it; counting up port by
    // port could report the end while others were still to be started.
    m_running = static_cast<int>(m_runs.size());
    if (m_running == 0) {
        // Queued, so that the caller hears of the end after Start has returned.
        QMetaObject::invokeMethod(this, [this] { emit finished(false); }, Qt::QueuedConnection);
        return;
    }
    emit progress(0, m_total);
    const QPointer<BusScan> self(this);
    for (auto& owned : m_runs) {
        PortRun* run = owned.get();
        // Nothing to probe, and front() below needs at least one line.
        if (run->target.lines.empty()) {
            EndPort(*run);
            continue;
        }
        run->station = m_options.firstStation;
        run->client = std::make_unique<ModuleClient>(MakeTransport(run->target.endpoint, run->target.lines.front()),
                                                     m_options.client);
        // The callback may come after the scan has been destroyed, and `run` with it, so `self` is
        // checked before either is touched.
        run->client->transport().Open([self, run](ClientError error) {
            if (!self)
                return;
            if (error) {
                emit self->portFailed(QString::fromStdString(run->target.endpoint.Text()), error);
                return self->EndPort(*run);
            }
            self->Next(*run);
        });
    }
}

void BusScan::Next(PortRun& run) {
    if (m_cancelled)
        return EndPort(run);
    // The station range is used up, so the port moves to its next line setting and starts over:
    // stations 1 to 3 at two settings are asked as 1, 2, 3, 1, 2, 3.
    if (run.station > m_options.lastStation) {
        run.station = m_options.firstStation;
        ++run.line;
        if (run.line == run.target.lines.size())
            return EndPort(run);
        if (ClientError error = run.client->transport().ChangeLine(run.target.lines[run.line])) {
            emit portFailed(QString::fromStdString(run.target.endpoint.Text()), error);
            return EndPort(run);
        }
    }
    // Advanced before the request goes out, so that the call to Next from the callback asks the
    // following station.
    const std::uint16_t station = run.station++;
    const QPointer<BusScan> self(this);
    PortRun* at = &run;
    run.client->Transact(ReadQuantity(static_cast<std::uint8_t>(station), Quantity::ModuleId),
                         [self, at, station](Result<Answer> answer) {
                             if (!self)
                                 return;
                             // Only a lost port ends the run here. A time-out or a garbled answer
                             // counts as a probe done, and the scan goes on.
                             if (!answer.ok() && answer.error.kind == ErrorKind::PortLost) {
                                 emit self->portFailed(QString::fromStdString(at->target.endpoint.Text()), answer.error);
                                 return self->EndPort(*at);
                             }
                             // A refusal still proves that a module is there, so it is reported,
                             // without an ID.
                             const bool refused = answer.error.kind == ErrorKind::Exception;
                             if (answer.ok() || refused) {
                                 FoundModule module{at->target.endpoint.Text(), at->client->transport().line(), station,
                                                    std::nullopt};
                                 if (answer.ok() && !answer->registers.empty())
                                     module.id = answer->registers.front();
                                 self->m_found.push_back(module);
                                 emit self->found(module);
                             }
                             // `left` falls as m_done rises, so that EndPort can add exactly what
                             // remains.
                             --at->left;
                             emit self->progress(++self->m_done, self->m_total);
                             self->Next(*at);
                         });
}

void BusScan::EndPort(PortRun& run) {
    if (run.ended)
        return;
    run.ended = true;
    m_done += run.left;
    run.left = 0;
    if (run.client)
        run.client->transport().Close();
    emit progress(m_done, m_total);
    if (--m_running == 0)
        emit finished(m_cancelled);
}

void BusScan::Cancel() {
    if (m_running == 0 || m_cancelled)
        return;
    // Set before any port is ended, so that Next stops at its next call and the last EndPort emits
    // finished(true).
    m_cancelled = true;
    // Ports waiting for an answer end when it comes or times out; one that is still opening ends here.
    for (auto& run : m_runs)
        if (run->client && !run->client->transport().IsOpen() && !run->ended)
            EndPort(*run);
}

} // namespace mv61q::client
