// What the module client sends and gets, turned into records: each write with the value before it,
// the value read back and the outcome as it was (a retry, a refusal, no read-back, a lost port, a new
// station address read back at the new station), and modules seen with their configuration.

#include "exchange_log.h"

#include "module_data.h"
#include "registers.h"

#include <gtest/gtest.h>

#include <map>

namespace mv61q::records {
namespace {

using client::ErrorKind;
using client::Item;
using client::Result;

// A module's registers, answering reads and taking writes as the test says.
struct FakeModule {
    std::map<std::uint16_t, std::uint16_t> registers;
    std::uint8_t station = 1;

    FakeModule() {
        registers[reg::StationAddress] = 1;
        registers[reg::BaudCode] = 5;
        registers[reg::ParityCode] = 0;
        registers[reg::StopBitsCode] = 0;
        registers[reg::ModuleId] = 4660;
        for (int i = 0; i < reg::Channels; ++i) {
            registers[static_cast<std::uint16_t>(reg::Type1 + i)] = *TypeCodeOfLetter('K');
            registers[static_cast<std::uint16_t>(reg::Offset1 + i)] = 0;
        }
    }
    Result<Answer> Read(const Request& request) const {
        Answer answer{AnswerStatus::Fits, station, 0, {}};
        for (std::uint16_t i = 0; i < request.count; ++i) {
            const auto found = registers.find(static_cast<std::uint16_t>(request.first + i));
            answer.registers.push_back(found == registers.end() ? 0 : found->second);
        }
        return Result<Answer>::Ok(answer);
    }
    Result<Answer> Take(const Request& request) {
        for (std::size_t i = 0; i < request.values.size(); ++i)
            registers[static_cast<std::uint16_t>(request.first + i)] = request.values[i];
        return Echo();
    }
    Result<Answer> Echo() const { return Result<Answer>::Ok(Answer{AnswerStatus::Fits, station, 0, {}}); }
};

class ExchangeLogTest : public ::testing::Test {
protected:
    ExchangeLogTest() : log(QStringLiteral("mv61q-cli"), [this](Record r) { records.push_back(std::move(r)); }, [this] { return now; }) {
        site.port = QStringLiteral("COM3");
    }

    void ReadAll() {
        for (const Request& request : client::ReadRequests(module.station, {Item::All}))
            log.Exchanged(site, request, module.Read(request));
    }
    void Read(Quantity quantity, std::uint8_t station = 1) {
        const Request request = ReadQuantity(station, quantity);
        log.Exchanged(site, request, module.Read(request));
    }
    std::vector<WriteRecord> Writes() const {
        std::vector<WriteRecord> writes;
        for (const Record& r : records)
            if (const auto* w = std::get_if<WriteRecord>(&r))
                writes.push_back(*w);
        return writes;
    }
    std::vector<ModuleSeen> Sightings() const {
        std::vector<ModuleSeen> seen;
        for (const Record& r : records)
            if (const auto* m = std::get_if<ModuleSeen>(&r))
                seen.push_back(*m);
        return seen;
    }

    QDateTime now = QDateTime(QDate(2026, 6, 15), QTime(12, 0), Qt::UTC);
    std::vector<Record> records;
    ExchangeLog log;
    client::ExchangeSite site;
    FakeModule module;
};

TEST_F(ExchangeLogTest, EachWriteWithItsValueBeforeReadBackAndOutcome) {
    log.SetActivity(QStringLiteral("calibration"));
    ReadAll();
    const auto write = [&](const Request& request, Result<Answer> answer) { log.Exchanged(site, request, answer); };
    const auto noAnswer = [](const char* text) {
        return Result<Answer>::Fail(client::MakeError(ErrorKind::NoAnswer, QString::fromLatin1(text)));
    };

    // Taken and read back.
    Request offset3 = WriteQuantity(1, Quantity::Offset, static_cast<std::uint16_t>(-15), 3);
    write(offset3, module.Take(offset3));
    // Answered, but the module keeps its old value.
    write(WriteQuantity(1, Quantity::Type, *TypeCodeOfLetter('J'), 2), module.Echo());
    // No answer the first time, taken when sent again.
    Request offset1 = WriteQuantity(1, Quantity::Offset, 7, 1);
    write(offset1, noAnswer("no answer from station 1"));
    write(offset1, module.Take(offset1));
    // Refused.
    write(WriteQuantity(1, Quantity::BaudCode, 99), Result<Answer>::Ok(Answer{AnswerStatus::Exception, 1, 3, {}}));
    // Sent, but the port went away.
    write(WriteQuantity(1, Quantity::Type, *TypeCodeOfLetter('B'), 8), Result<Answer>::Fail(client::MakeError(ErrorKind::PortLost, QStringLiteral("port lost"))));
    Read(Quantity::Offset);
    Read(Quantity::Type);
    // Answered, never read back.
    Request offset5 = WriteQuantity(1, Quantity::Offset, 3, 5);
    write(offset5, module.Take(offset5));
    log.Flush();

    struct Expected {
        const char* what;
        const char* before;
        const char* written;
        const char* readBack;
        const QString& outcome;
        const char* detail; // a piece of it
    };
    const Expected expected[] = {
        {"baud", "9600", "code 99", "", outcome::Refused, "illegal data value"},
        {"type 8", "K", "B", "", outcome::Failed, "port lost"},
        {"offset 3", "0 °C", "-1.5 °C", "-1.5 °C", outcome::Written, ""},
        {"offset 1", "0 °C", "0.7 °C", "0.7 °C", outcome::Written, "sent again after no answer"},
        {"type 2", "K", "J", "K", outcome::Differs, ""},
        {"offset 5", "0 °C", "0.3 °C", "", outcome::Answered, ""},
    };
    const std::vector<WriteRecord> writes = Writes();
    ASSERT_EQ(writes.size(), std::size(expected));
    for (std::size_t i = 0; i < writes.size(); ++i) {
        const WriteRecord& w = writes[i];
        const Expected& e = expected[i];
        SCOPED_TRACE(e.what);
        EXPECT_EQ(w.what, QString::fromUtf8(e.what));
        EXPECT_EQ(w.before, QString::fromUtf8(e.before));
        EXPECT_EQ(w.written, QString::fromUtf8(e.written));
        EXPECT_EQ(w.readBack, QString::fromUtf8(e.readBack));
        EXPECT_EQ(w.outcome, e.outcome);
        EXPECT_TRUE(w.detail.contains(QString::fromUtf8(e.detail))) << w.detail.toStdString();
        EXPECT_EQ(w.moduleId, 4660);
        EXPECT_EQ(w.activity, QStringLiteral("calibration"));
        EXPECT_EQ(w.program, QStringLiteral("mv61q-cli"));
        EXPECT_EQ(w.port, QStringLiteral("COM3"));
        EXPECT_EQ(w.line, QStringLiteral("9600 8N1"));
        EXPECT_FALSE(w.uid.isEmpty());
    }
}

TEST_F(ExchangeLogTest, LineChangesRestartsAndWholeBlocks) {
    ReadAll();
    // A new station address is read back where the module now answers.
    const Request station = WriteQuantity(1, Quantity::StationAddress, 5);
    log.Exchanged(site, station, module.Take(station));
    const Request restart = RestartRequest(1);
    log.Exchanged(site, restart, module.Echo());
    module.station = 5;
    Read(Quantity::StationAddress, 5);
    // All eight offsets in one request: one record per channel.
    const Request all = WriteChannels(5, Quantity::Offset, {1, 2, 3, 4, 5, 6, 7, 8});
    log.Exchanged(site, all, module.Take(all));
    Read(Quantity::Offset, 5);
    const std::vector<WriteRecord> writes = Writes();
    ASSERT_EQ(writes.size(), 10u);
    EXPECT_EQ(writes[0].what, QStringLiteral("restart")); // settled at once: nothing can read it back
    EXPECT_EQ(writes[0].outcome, outcome::Answered);
    EXPECT_EQ(writes[1].what, QStringLiteral("station"));
    EXPECT_EQ(writes[1].before, QStringLiteral("1"));
    EXPECT_EQ(writes[1].readBack, QStringLiteral("5"));
    EXPECT_EQ(writes[1].outcome, outcome::Written);
    for (int channel = 1; channel <= 8; ++channel) {
        const WriteRecord& w = writes[static_cast<std::size_t>(channel + 1)];
        EXPECT_EQ(w.what, QStringLiteral("offset %1").arg(channel));
        EXPECT_EQ(w.station, 5);
        EXPECT_EQ(w.outcome, outcome::Written);
    }
}

TEST_F(ExchangeLogTest, ModulesSeenWithTheirConfigurationOncePerPlaceAndMinute) {
    ReadAll(); // seen at the read of its ID, and again when the configuration is read whole
    ASSERT_FALSE(Sightings().empty());
    const std::size_t sightings = Sightings().size();
    const ModuleSeen first = Sightings().back();
    EXPECT_EQ(first.moduleId, 4660);
    EXPECT_EQ(first.port, QStringLiteral("COM3"));
    EXPECT_EQ(first.line, QStringLiteral("9600 8N1"));
    EXPECT_EQ(first.station, 1);
    EXPECT_TRUE(first.config.contains(QStringLiteral("\"types\":[\"K\",\"K\""))) << first.config.toStdString();
    EXPECT_TRUE(first.config.contains(QStringLiteral("\"line\":\"9600 8N1\""))) << first.config.toStdString();

    now = now.addSecs(10);
    Read(Quantity::ModuleId); // same place, same configuration, within a minute: nothing new
    Read(Quantity::Temperature);
    EXPECT_EQ(Sightings().size(), sightings);
    now = now.addSecs(61);
    Read(Quantity::ModuleId);
    EXPECT_EQ(Sightings().size(), sightings + 1);
    site.port = QStringLiteral("COM4"); // moved: seen at once
    now = now.addSecs(1);
    Read(Quantity::ModuleId);
    ASSERT_EQ(Sightings().size(), sightings + 2);
    EXPECT_EQ(Sightings().back().port, QStringLiteral("COM4"));
    EXPECT_TRUE(Sightings().back().config.isEmpty()) << "not all of it read here yet: the last one read stays";
}

} // namespace
} // namespace mv61q::records

namespace mv61q::records {
namespace {

// The log outlives its sink when a request still under way holds it (its callback does): once
// detached, what still comes is dropped, and what waited for a read-back was handed on first.
TEST_F(ExchangeLogTest, ADetachedLogHandsOnWhatWaitedAndThenNothing) {
    ReadAll();
    const Request offset = WriteQuantity(1, Quantity::Offset, 5, 6);
    log.Exchanged(site, offset, module.Take(offset));
    log.Detach();
    const std::size_t handed = records.size();
    ASSERT_EQ(Writes().size(), 1u);
    EXPECT_EQ(Writes()[0].outcome, outcome::Answered);
    log.Exchanged(site, offset, module.Take(offset));
    Read(Quantity::Offset);
    ReadAll();
    EXPECT_EQ(records.size(), handed);
}

} // namespace
} // namespace mv61q::records
