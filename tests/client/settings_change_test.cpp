// A station address change on a line of scripted modules: a module that slept through the check of the
// new address answers there after the change. The change must see that the module answering at the new
// address is not the one written, and say so instead of naming the other module as the result. (That
// nobody answers at a new address before it is written is tested through mv61q-cli against two
// simulated modules on one line.)

#include "blocking.h"
#include "registers.h"
#include "settings_change.h"
#include "test_environment.h"

#include <QTimer>

#include <gtest/gtest.h>

#include <memory>

namespace mv61q::client {
namespace {

using namespace std::chrono_literals;

// Modules behind no wire: each answers reads of its station and line block and takes writes of its
// station address, which takes effect at its restart; a module may sleep through some requests.
class ScriptedLine : public Transport {
public:
    struct Module {
        std::uint16_t active;  // the address it answers at
        std::uint16_t stored;  // its station register, taken at the next restart
        std::uint16_t id;
        int asleepFor = 0;     // requests to its address it does not answer
    };

    explicit ScriptedLine(std::vector<Module> modules) : Transport(Endpoint{}, LineCodes{}), m_modules(std::move(modules)) {}

    void Open(OpenDone done) override {
        m_open = true;
        OpenDoneLater(std::move(done));
    }
    void Close() override { m_open = false; }
    bool IsOpen() const override { return m_open; }
    bool OverNetwork() const override { return false; }
    const std::vector<Module>& modules() const { return m_modules; }

protected:
    void Start(const Job& job) override {
        std::vector<Module*> answering;
        for (Module& module : m_modules) {
            if (module.active != job.request.station)
                continue;
            if (module.asleepFor > 0) {
                --module.asleepFor;
                continue;
            }
            answering.push_back(&module);
        }
        Result<Answer> result = Result<Answer>::Fail(MakeError(ErrorKind::NoAnswer, QStringLiteral("no answer")));
        if (answering.size() == 1)
            result = Result<Answer>::Ok(AnswerOf(*answering.front(), job.request));
        else if (answering.size() > 1)
            result = Result<Answer>::Fail(MakeError(ErrorKind::BadAnswer, QStringLiteral("answers collided")));
        QTimer::singleShot(0, this, [this, result] { Complete(result); });
    }

private:
    Answer AnswerOf(Module& module, const Request& request) {
        Answer answer;
        answer.status = AnswerStatus::Fits;
        answer.station = static_cast<std::uint8_t>(module.active);
        if (request.IsRead()) {
            for (std::uint16_t reg = request.first; reg < request.first + request.count; ++reg)
                answer.registers.push_back(reg == mv61q::reg::StationAddress ? module.stored
                                           : reg == mv61q::reg::ModuleId    ? module.id
                                           : reg == mv61q::reg::BaudCode    ? DefaultLine.baud
                                                                            : 0);
            return answer;
        }
        if (request.first == mv61q::reg::StationAddress)
            module.stored = request.values.front();
        if (request.first == mv61q::reg::Restart) {
            module.active = module.stored;
            module.asleepFor = 3; // silent while it restarts
        }
        return answer;
    }

    std::vector<Module> m_modules;
    bool m_open = false;
};

TEST(StationChange, AnotherModuleAnsweringAtTheNewAddressIsNoSuccess) {
    // Module 4660 at station 1 is moved to 5, where module 1001 slept through both tries of the check.
    auto line = std::make_unique<ScriptedLine>(std::vector<ScriptedLine::Module>{{1, 1, 4660, 0}, {5, 5, 1001, 2}});
    ScriptedLine* modules = line.get();
    ModuleClient client(std::move(line), ClientOptions{});
    ASSERT_FALSE(AwaitOpen(client.transport()));
    SettingsChange change;
    change.station = 5;
    std::optional<Result<SettingsOutcome>> outcome;
    ChangeSettings(client, 1, change, {2s}, [&](Result<SettingsOutcome> result) { outcome = std::move(result); });
    ASSERT_TRUE(testing::RunEventsUntil([&] { return outcome.has_value(); }, 30000));
    ASSERT_FALSE(outcome->ok()) << "module 1001 answering at station 5 is not the module written";
    EXPECT_EQ(outcome->error.kind, ErrorKind::Mismatch);
    EXPECT_TRUE(outcome->error.message.contains(QStringLiteral("another module answers at station 5, 9600 8N1: ID 1001, "
                                                               "not 4660, the module written")))
        << outcome->error.message.toStdString();
    EXPECT_EQ(outcome->error.completed, QStringList{QStringLiteral("station = 5")}) << "the write is named";
    EXPECT_EQ(modules->modules().front().stored, 5);
}

} // namespace
} // namespace mv61q::client
