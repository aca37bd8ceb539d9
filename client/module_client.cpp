/*
 * Turns reads, writes and restarts of a module into Modbus requests and their answers into typed
 * results. Each operation builds its requests and passes them through TransactAll() or Transact()
 * to Attempt(), the one place that talks to the transport, repeats failed requests and turns
 * exception answers into errors. The answers come back in request order, and the operations rely
 * on that to pair each with its request. Callbacks hold copies of what they need, since they run
 * after the call that made them has returned.
 */
#include "module_client.h"

#include "registers.h"

#include <QPointer>

namespace mv61q::client {

ModuleClient::ModuleClient(std::unique_ptr<Transport> transport, ClientOptions options, QObject* parent)
    : QObject(parent), m_transport(std::move(transport)), m_options(options) {}

ModuleClient::~ModuleClient() = default;

// Depends on the line settings and on whether a network lies in between, so it is worked out anew
// for each attempt.
milliseconds ModuleClient::TimeoutOf(const Request& request) const {
    return TimeoutFor(m_options.timeouts, m_transport->line(), request, m_transport->OverNetwork());
}

void ModuleClient::Transact(const Request& request, Callback<Answer> done) {
    // `retries` counts the repeats after the first try: 2 gives three attempts, and 0 or a
    // negative number gives one.
    Attempt(request, 1 + std::max(0, m_options.retries), std::move(done));
}

void ModuleClient::Attempt(const Request& request, int attemptsLeft, Callback<Answer> done) {
    const QPointer<ModuleClient> self(this);
    m_transport->Send(request, TimeoutOf(request), [self, request, attemptsLeft, done](Result<Answer> result) {
        if (!result.ok()) {
            const ErrorKind kind = result.error.kind;
            // Only a missing or unfit answer is worth another try. Other errors, such as a lost
            // port, go to the caller at once, since sending again would not help.
            const bool again = kind == ErrorKind::NoAnswer || kind == ErrorKind::BadAnswer;
            // When the client is gone nothing can be sent again, but `done` still gets the error.
            if (again && attemptsLeft > 1 && self)
                return self->Attempt(request, attemptsLeft - 1, done);
            return done(std::move(result));
        }
        if (result->status == AnswerStatus::Exception)
            return done(Result<Answer>::Fail(ExceptionError(result->station, result->exceptionCode)));
        done(std::move(result));
    });
}

namespace {

// Requests sent one after the other; the run keeps itself alive through the callbacks it hands out.
struct TransactRun : std::enable_shared_from_this<TransactRun> {
    QPointer<ModuleClient> client;
    std::vector<Request> requests;
    std::vector<Answer> answers;
    Callback<std::vector<Answer>> done;

    void Next() {
        if (answers.size() == requests.size() || !client)
            return done(Result<std::vector<Answer>>::Ok(std::move(answers)));
        auto self = shared_from_this();
        // The number of answers so far is also the index of the next request, so no separate
        // counter is needed. The lambda's `self` is what keeps the run alive until the answer
        // comes.
        client->Transact(requests[answers.size()], [self](Result<Answer> result) {
            if (!result.ok())
                return self->done(Result<std::vector<Answer>>::Fail(result.error));
            self->answers.push_back(std::move(*result.value));
            self->Next();
        });
    }
};

} // namespace

void ModuleClient::TransactAll(std::vector<Request> requests, Callback<std::vector<Answer>> done) {
    auto run = std::make_shared<TransactRun>();
    run->client = this;
    run->requests = std::move(requests);
    run->done = std::move(done);
    run->Next();
}

void ModuleClient::Read(std::uint8_t station, const std::vector<Item>& items, Callback<ModuleReading> done) {
    std::vector<Request> requests = ReadRequests(station, items);
    // The requests are copied into both the run and the callback: an answer can only be read as
    // registers together with the request that asked for them.
    TransactAll(requests, [station, requests, done](Result<std::vector<Answer>> answers) {
        if (!answers.ok())
            return done(Result<ModuleReading>::Fail(answers.error));
        ModuleReading reading;
        reading.asked = station;
        // No items means no requests and so no first answer; the station asked then stands in for
        // the one that answered.
        reading.answered = answers.value->empty() ? station : answers.value->front().station;
        for (std::size_t i = 0; i < requests.size(); ++i)
            reading.Take(ValuesOf(requests[i], (*answers.value)[i]));
        done(Result<ModuleReading>::Ok(std::move(reading)));
    });
}

void ModuleClient::WriteChannels(std::uint8_t station, Quantity quantity, const ChannelValues& values,
                                 Callback<ModuleReading> done) {
    std::vector<Request> requests;
    // The map holds each channel once, so eight entries mean channels 1 to 8, provided the caller
    // keeps to that range; it is not checked here. Channel 3 goes to index 2.
    if (values.size() == reg::Channels) {
        Channels16 all{};
        for (const auto& [channel, value] : values)
            all[static_cast<std::size_t>(channel - 1)] = value;
        requests.push_back(mv61q::WriteChannels(station, quantity, all));
    } else {
        // Two channels make two writes and one read, three requests in all. If the second write
        // fails, the run stops and the first channel keeps its new value.
        for (const auto& [channel, value] : values)
            requests.push_back(WriteQuantity(station, quantity, value, channel));
    }
    // Reads all channels of the quantity, though only those in `values` are compared. It has to be
    // the last request, because the callback takes the last answer as the read-back.
    const Request readBack = ReadQuantity(station, quantity);
    requests.push_back(readBack);
    TransactAll(requests, [station, quantity, values, readBack, done](Result<std::vector<Answer>> answers) {
        if (!answers.ok())
            return done(Result<ModuleReading>::Fail(answers.error));
        ModuleReading reading;
        reading.asked = station;
        reading.answered = answers.value->back().station;
        reading.Take(ValuesOf(readBack, answers.value->back()));
        const std::vector<QString> differences = ChannelDifferences(quantity, values, reading);
        if (!differences.empty())
            return done(Result<ModuleReading>::Fail(MakeError(
                ErrorKind::Mismatch, QStringLiteral("station %1 reads back other values than were written: %2")
                                         .arg(station)
                                         .arg(QStringList(differences.begin(), differences.end()).join(QStringLiteral("; "))))));
        done(Result<ModuleReading>::Ok(std::move(reading)));
    });
}

void ModuleClient::Restart(std::uint8_t station, Callback<bool> done) {
    // Goes through the usual retries, so when the echo gets lost the restart is sent again.
    Transact(RestartRequest(station), [done](Result<Answer> answer) {
        done(answer.ok() ? Result<bool>::Ok(true) : Result<bool>::Fail(answer.error));
    });
}

// A type code without a letter is shown as its number, for instance "code 99" if 99 has none. Any
// other quantity is taken as signed tenths of a degree: raw 65526 is -10, that is -1.0 °C.
QString ChannelValueText(Quantity quantity, std::uint16_t raw) {
    if (quantity == Quantity::Type) {
        const auto letter = TypeLetterOfCode(raw);
        return letter ? QString(QChar::fromLatin1(*letter)) : QStringLiteral("code %1").arg(raw);
    }
    return QString::fromStdString(TenthsText(SignedWord(raw))) + QStringLiteral(" °C");
}

std::vector<QString> ChannelDifferences(Quantity quantity, const ChannelValues& written, const ModuleReading& reading) {
    std::vector<QString> differences;
    for (const auto& [channel, value] : written) {
        const auto index = static_cast<std::size_t>(channel - 1);
        std::optional<std::uint16_t> read;
        if (quantity == Quantity::Type && reading.types)
            read = (*reading.types)[index];
        // Back to the unsigned register form, so that an offset of -10 compares equal to the 65526
        // that was written.
        if (quantity == Quantity::Offset && reading.offsets)
            read = static_cast<std::uint16_t>((*reading.offsets)[index]);
        // An empty `read` is unequal to any value, so a channel whose block is absent from the
        // reading counts as a difference and is shown as "nothing".
        if (read != value)
            differences.push_back(QStringLiteral("channel %1: wrote %2, reads %3")
                                      .arg(channel)
                                      .arg(ChannelValueText(quantity, value),
                                           read ? ChannelValueText(quantity, *read) : QStringLiteral("nothing")));
    }
    return differences;
}

} // namespace mv61q::client
