// Soak of the module client against the simulated module with faults drawn at random on the line: reads
// and writes of every kind, the module's registers kept known (--steady readings, a fixed ID, and every
// write remembered), and each value the client accepts compared with what the module holds. Prints the
// figures; exits 1 when a wrong value was accepted, a descriptor leaked or the faults did not reach the
// client, so that a short run serves as a test.
//
//   client_soak [--transactions N] [--fault-rate PERCENT] [--seed N] [--timeout MS] [--late-by MS]
//               [--retries N] [--faults KINDS]
//   defaults: 100000 transactions, 10 % of the answers faulty, seed 1, time-out 200 ms, late by 500 ms,
//   no retries (so that each fault that reaches the client shows as its error), every kind of fault

#include "blocking.h"
#include "make_transport.h"
#include "process_memory.h"
#include "registers.h"
#include "soak_support.h"
#include "steady_module.h"

#include <QCoreApplication>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <vector>

namespace {

using namespace mv61q;
using client::ErrorKind;
using client::Item;
using client::ModuleReading;

constexpr std::uint16_t ModuleId = 4660;
constexpr std::uint8_t Station = 1;

struct Settings {
    long long transactions = 100000;
    int timeoutMs = 200;
    int retries = 0;
    bench::FaultOptions line;
};

std::optional<Settings> Parse(int argc, char** argv) {
    Settings s;
    const bool read = bench::ReadSoakOptions(argc, argv, s.line, [&](const std::string& name, double value) {
        if (name == "--transactions")
            s.transactions = static_cast<long long>(value);
        else if (name == "--timeout" && value >= 1)
            s.timeoutMs = static_cast<int>(value);
        else if (name == "--retries")
            s.retries = static_cast<int>(value);
        else
            return false;
        return true;
    });
    return read ? std::optional<Settings>(s) : std::nullopt;
}

// What the simulated module holds: types and offsets as written, the rest as it started.
struct ModuleModel {
    client::Channels16 types{}; // all K at start
    std::array<std::int16_t, 8> offsets{};

    std::int16_t TemperatureTenths(std::size_t channel) const {
        return bench::SteadyChannelTenths(channel, types[channel], offsets[channel]);
    }

    // Every value of `reading` that differs from the module's, as text.
    std::vector<std::string> Differences(const ModuleReading& reading) const {
        std::vector<std::string> wrong;
        for (std::size_t i = 0; i < 8; ++i) {
            const std::string ch = " " + std::to_string(i + 1) + ": ";
            if (reading.types && (*reading.types)[i] != types[i])
                wrong.push_back("type" + ch + std::to_string((*reading.types)[i]) + " for " + std::to_string(types[i]));
            if (reading.offsets && (*reading.offsets)[i] != offsets[i])
                wrong.push_back("offset" + ch + std::to_string((*reading.offsets)[i]) + " for " +
                                std::to_string(offsets[i]));
            if (reading.temperatures && (*reading.temperatures)[i].raw != TemperatureTenths(i))
                wrong.push_back("temperature" + ch + std::to_string((*reading.temperatures)[i].raw) + " for " +
                                std::to_string(TemperatureTenths(i)));
        }
        if (reading.id && *reading.id != ModuleId)
            wrong.push_back("ID " + std::to_string(*reading.id));
        if (reading.station && *reading.station != Station)
            wrong.push_back("station " + std::to_string(*reading.station));
        if (const auto line = reading.Line(); line && !(*line == DefaultLine))
            wrong.push_back("line settings");
        if (reading.answered != Station)
            wrong.push_back("answered by station " + std::to_string(reading.answered));
        return wrong;
    }
};

struct Figures {
    long long operations = 0;
    long long requests = 0; // without the client's own retries
    long long failed = 0;
    std::map<ErrorKind, long long> reported;
    long long wrongValues = 0;
    long long unfinishedWrites = 0; // writes still not confirmed at the end
    long long reopenFailures = 0;
};

const char* KindName(ErrorKind kind) {
    switch (kind) {
    case ErrorKind::NoAnswer: return "no answer";
    case ErrorKind::BadAnswer: return "bad answer";
    case ErrorKind::Exception: return "exception";
    case ErrorKind::Mismatch: return "read-back differs";
    case ErrorKind::PortLost: return "port lost";
    case ErrorKind::CannotOpen: return "cannot open";
    case ErrorKind::NotPossible: return "not possible";
    case ErrorKind::Cancelled: return "cancelled";
    case ErrorKind::None: break;
    }
    return "none";
}

class Soak {
public:
    Soak(client::ModuleClient& client, std::uint32_t seed) : client_(client), random_(seed) {}

    // One operation drawn at random; a write that failed is repeated first until it is confirmed, so that
    // the module's registers stay known.
    void Step() {
        if (pending_)
            return Write(*pending_);
        const int kind = std::uniform_int_distribution<int>(0, 9)(random_);
        if (kind < 6) {
            static const std::array<Item, 6> items{Item::Temperatures, Item::Types, Item::Offsets,
                                                   Item::Id,           Item::Station, Item::Baud};
            return Read(items[static_cast<std::size_t>(kind)]);
        }
        PendingWrite write;
        write.quantity = kind < 8 ? Quantity::Type : Quantity::Offset;
        const bool all = kind == 9 || std::uniform_int_distribution<int>(0, 3)(random_) == 0;
        for (int channel = 1; channel <= 8; ++channel) {
            if (!all && channel != std::uniform_int_distribution<int>(1, 8)(random_))
                continue;
            write.values[channel] = write.quantity == Quantity::Type
                                        ? static_cast<std::uint16_t>(std::uniform_int_distribution<int>(0, 7)(random_))
                                        : static_cast<std::uint16_t>(std::uniform_int_distribution<int>(-500, 500)(random_));
        }
        if (write.values.empty())
            write.values[1] = 0;
        Write(write);
    }

    // Repeats an unconfirmed write until it goes through (or gives up after many tries).
    void Finish() {
        for (int tries = 0; pending_ && tries < 1000; ++tries)
            Write(*pending_);
        figures_.unfinishedWrites = pending_ ? 1 : 0;
    }

    const Figures& figures() const { return figures_; }

private:
    struct PendingWrite {
        Quantity quantity = Quantity::Type;
        client::ChannelValues values;
    };

    void Read(Item item) {
        const auto result = client::Await<ModuleReading>(
            [&](client::Callback<ModuleReading> done) { client_.Read(Station, {item}, done); });
        Count(1, result.error);
        if (result.ok())
            Check(*result, "read");
    }

    void Write(PendingWrite write) { // a copy: it may be the pending write, which this resets
        const auto result = client::Await<ModuleReading>([&](client::Callback<ModuleReading> done) {
            client_.WriteChannels(Station, write.quantity, write.values, done);
        });
        Count(2, result.error);
        if (!result.ok()) {
            pending_ = write;
            return;
        }
        pending_.reset();
        for (const auto& [channel, value] : write.values) {
            const auto i = static_cast<std::size_t>(channel - 1);
            if (write.quantity == Quantity::Type)
                model_.types[i] = value;
            else
                model_.offsets[i] = static_cast<std::int16_t>(value);
        }
        Check(*result, "write's read-back");
    }

    void Count(int requests, const client::ClientError& error) {
        ++figures_.operations;
        figures_.requests += requests;
        if (error) {
            ++figures_.failed;
            ++figures_.reported[error.kind];
        }
        // The simulated module never goes away here: a loss is a fault of the serial layer. Counted, and
        // the port opened again so that the soak goes on measuring.
        if (error.kind == ErrorKind::PortLost) {
            std::fprintf(stderr, "PORT LOST (operation %lld): %s\n", figures_.operations,
                         error.message.toStdString().c_str());
            if (client::AwaitOpen(client_.transport()))
                ++figures_.reopenFailures;
        }
    }

    void Check(const ModuleReading& reading, const char* what) {
        const auto wrong = model_.Differences(reading);
        if (wrong.empty())
            return;
        figures_.wrongValues += static_cast<long long>(wrong.size());
        if (figures_.wrongValues <= 20)
            for (const auto& text : wrong)
                std::fprintf(stderr, "WRONG VALUE accepted (%s, operation %lld): %s\n", what, figures_.operations,
                             text.c_str());
    }

    client::ModuleClient& client_;
    std::mt19937 random_;
    ModuleModel model_;
    std::optional<PendingWrite> pending_;
    Figures figures_;
};

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const auto settings = Parse(argc, argv);
    if (!settings) {
        std::fprintf(stderr, "usage: client_soak [--transactions N] [--fault-rate PERCENT] [--seed N] "
                             "[--timeout MS] [--late-by MS] [--retries N] [--faults KINDS]\n");
        return 2;
    }
    bench::FaultySimulator sim(settings->line, ModuleId);
    const std::string& device = sim.device();
    if (device.empty()) {
        std::fprintf(stderr, "client_soak: mv61q-sim did not start\n");
        return 1;
    }

    client::ClientOptions options;
    options.timeouts.fixed = std::chrono::milliseconds{settings->timeoutMs};
    options.retries = settings->retries;
    client::ModuleClient moduleClient(client::MakeTransport(*client::ParseEndpoint(device).endpoint, DefaultLine),
                                      options);
    if (const auto error = client::AwaitOpen(moduleClient.transport())) {
        std::fprintf(stderr, "client_soak: %s\n", error.message.toStdString().c_str());
        return 1;
    }
    Soak soak(moduleClient, settings->line.seed);
    for (int i = 0; i < 50; ++i) // the allocator and Qt's caches settle before the first measure
        soak.Step();
    const long rssStart = bench::RssKiB();
    const long fdStart = bench::OpenDescriptors();
    const auto started = std::chrono::steady_clock::now();
    const long long every = std::max<long long>(settings->transactions / 20, 1);
    long long nextProgress = every;
    while (soak.figures().requests < settings->transactions) {
        soak.Step();
        if (nextProgress > 0 && soak.figures().requests >= nextProgress) {
            // The figures so far, so that a run cut short still tells what it saw.
            std::fprintf(stderr,
                         "client_soak: %lld of %lld transactions, %lld s; failed %lld; wrong values %lld; RSS %ld KiB; "
                         "descriptors %ld\n",
                         soak.figures().requests, settings->transactions,
                         static_cast<long long>(std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count()),
                         soak.figures().failed, soak.figures().wrongValues, bench::RssKiB(), bench::OpenDescriptors());
            nextProgress += every;
        }
    }
    soak.Finish();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    const long rssEnd = bench::RssKiB();
    const long fdEnd = bench::OpenDescriptors();
    const std::string injected = sim.Stop();

    const Figures& f = soak.figures();
    std::printf("module client soak against mv61q-sim (%.1f %% of answers faulty, seed %u, time-out %d ms, late by "
                "%d ms, retries %d)\n",
                settings->line.faultRate, settings->line.seed, settings->timeoutMs, settings->line.lateByMs, settings->retries);
    std::printf("  transactions:         %lld requests in %lld operations, %.0f s\n", f.requests, f.operations, seconds);
    std::printf("  injected (simulator): %s\n", injected.empty() ? "(no count logged)" : injected.c_str());
    std::printf("  reported (client):    %lld operations failed:", f.failed);
    for (const auto& [kind, count] : f.reported)
        std::printf(" %s %lld;", KindName(kind), count);
    std::printf("\n  wrong values accepted: %lld (goal 0)\n", f.wrongValues);
    std::printf("  writes left unconfirmed at the end: %lld\n", f.unfinishedWrites);
    std::printf("  memory (RSS):         %ld KiB at start, %ld KiB at end, growth %ld KiB (goal < 1024)\n", rssStart,
                rssEnd, rssEnd - rssStart);
    std::printf("  open descriptors:     %ld at start, %ld at end (goal: the same)\n", fdStart, fdEnd);

    const auto lost = f.reported.find(ErrorKind::PortLost);
    const long long losses = lost == f.reported.end() ? 0 : lost->second;
    std::printf("  port lost:            %lld times (goal 0: the module never goes away here)\n", losses);
    bool ok = f.wrongValues == 0 && fdStart == fdEnd && f.unfinishedWrites == 0 && !injected.empty() && losses == 0;
    if (settings->line.faultRate > 0 && f.failed == 0)
        ok = false; // the faults never reached the client: the soak measured nothing
    std::printf("  invariants: %s\n", ok ? "held" : "BROKEN");
    if (!ok) // the simulator's log of every byte tells what happened
        std::printf("  simulator log kept:   %s\n", sim.KeepLog().c_str());
    return ok ? 0 : 1;
}
