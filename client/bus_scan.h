#pragma once

// Finding the modules on one or several lines: every station of a range at each of the given line
// settings, one request (a read of the module ID) and at most one time-out per station. Each port is
// its own bus and is scanned at the same time as the others. A module found is reported with its port,
// line settings, station and ID as soon as it answers; progress after every station; Cancel stops
// every port at its next step and closes them.

#include "module_client.h"

#include <QObject>

#include <memory>
#include <optional>
#include <vector>

namespace mv61q::client {

struct ScanTarget {
    Endpoint endpoint;
    std::vector<LineCodes> lines; // over TCP only the first counts: the device server has its own
};

struct ScanOptions {
    std::uint16_t firstStation = FirstStation;
    std::uint16_t lastStation = LastStation;
    ClientOptions client{{}, 0}; // one request per station unless retries are asked for
};

struct FoundModule {
    std::string port; // as the user writes it
    LineCodes line;
    std::uint16_t station = 0;
    std::optional<std::uint16_t> id; // nothing when the module refused the read (it still answered)
};

// Every line the module's list offers at these stop bits: each rate the serial layer can set, each
// parity in `parities` (codes).
std::vector<LineCodes> EveryLine(const std::vector<std::uint16_t>& parities, std::uint16_t stopBits);

class BusScan : public QObject {
    Q_OBJECT

public:
    BusScan(std::vector<ScanTarget> targets, ScanOptions options, QObject* parent = nullptr);
    ~BusScan() override;

    void Start();
    void Cancel();
    int Total() const { return m_total; }
    int Done() const { return m_done; }
    bool Running() const { return m_running > 0; }
    const std::vector<FoundModule>& Found() const { return m_found; }

signals:
    void found(const mv61q::client::FoundModule& module);
    void progress(int done, int total);
    // A port that could not be opened or went away; its remaining stations count as done.
    void portFailed(const QString& port, const mv61q::client::ClientError& error);
    void finished(bool cancelled);

private:
    struct PortRun;
    void Next(PortRun& run);
    void EndPort(PortRun& run);

    std::vector<std::unique_ptr<PortRun>> m_runs;
    ScanOptions m_options;
    std::vector<FoundModule> m_found;
    int m_total = 0;
    int m_done = 0;
    int m_running = 0;
    bool m_cancelled = false;
};

} // namespace mv61q::client
