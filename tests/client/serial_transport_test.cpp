// The RTU transport on a serial port, driven from the far end of a pseudo-terminal: answers framed by
// their length among garbage and foreign frames, late answers dropped, a pulled device reported once,
// and every reason a port cannot be opened.

#include "blocking.h"
#include "codec.h"
#include "pty_pair.h"
#include "serial_transport.h"
#include "test_environment.h"

#include <QSerialPort>

#include <gtest/gtest.h>

#include <unistd.h>

namespace mv61q::client {
namespace {

using namespace std::chrono_literals;
using testing::PtyPair;
using testing::RunEventsUntil;

Endpoint PathEndpoint(const QString& path) {
    Endpoint endpoint;
    endpoint.devicePath = path.toStdString();
    return endpoint;
}

Bytes ReadAnswer(std::uint8_t station, const std::vector<std::uint16_t>& values) {
    Bytes frame{station, 0x03, static_cast<std::uint8_t>(2 * values.size())};
    for (std::uint16_t value : values) {
        frame.push_back(static_cast<std::uint8_t>(value >> 8));
        frame.push_back(static_cast<std::uint8_t>(value & 0xFF));
    }
    return WithCrc(frame);
}

Bytes Join(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// A serial transport on the slave side of a pseudo-terminal; the test answers on the master side.
class FarEnd : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_pty.Ok());
        m_transport = std::make_unique<SerialTransport>(PathEndpoint(m_pty.SlavePath()), LineCodes{});
        ASSERT_FALSE(AwaitOpen(*m_transport)) << "cannot open " << m_pty.SlavePath().toStdString();
    }

    // What the transport wrote, once `count` bytes have come (the event loop runs meanwhile).
    Bytes AwaitRequest(std::size_t count = 8) {
        Bytes got;
        RunEventsUntil(
            [&] {
                const Bytes more = m_pty.ReceiveAvailable();
                got.insert(got.end(), more.begin(), more.end());
                return got.size() >= count;
            },
            20000);
        return got;
    }

    std::optional<Result<Answer>> m_result;
    Transport::Done Keep() {
        return [this](Result<Answer> result) { m_result = std::move(result); };
    }
    bool AwaitResult() {
        return RunEventsUntil([this] { return m_result.has_value(); }, 30000);
    }

    // Sends `request` and lets it time out unanswered.
    void LetTimeOut(const Request& request) {
        m_result.reset();
        m_transport->Send(request, 300ms, Keep());
        ASSERT_EQ(AwaitRequest(), request.frame);
        ASSERT_TRUE(AwaitResult());
        ASSERT_EQ(m_result->error.kind, ErrorKind::NoAnswer);
    }

    PtyPair m_pty;
    std::unique_ptr<SerialTransport> m_transport;
};

TEST_F(FarEnd, FindsTheAnswerAmongWhatArrivesOrSaysWhatCameInstead) {
    const Request request = ReadRegisters(1, 0x28, 2);
    const Bytes answer = ReadAnswer(1, {250, 300});
    Bytes badCrc = answer;
    badCrc.back() ^= 0xFF;
    struct Case {
        const char* what;
        std::vector<Bytes> chunks; // sent one after the other, the event loop running between them
        milliseconds timeout;
        bool answered;
        const char* errorPiece; // of the error, or of nothing
    };
    const Case cases[] = {
        {"the answer", {answer}, 20000ms, true, ""},
        {"garbage ahead of it", {Join({0xFF, 0x00, 0x42}, answer)}, 20000ms, true, ""},
        {"byte by byte", {{answer[0]}, {answer[1], answer[2]}, Bytes(answer.begin() + 3, answer.end())}, 20000ms, true, ""},
        {"another station's frame ahead of it", {ReadAnswer(7, {1, 2}), answer}, 20000ms, true, ""},
        {"the module refuses", {ExceptionAnswer(1, 0x03, 0x02)}, 20000ms, true, ""},
        {"only another station", {ReadAnswer(7, {1, 2})}, 400ms, false, "an answer from station 7 came instead: 07 03 04"},
        {"a wrong CRC", {badCrc}, 400ms, false, "a frame with a wrong CRC came instead"},
        {"garbage only", {{0x55, 0x55, 0x55}}, 400ms, false, "3 bytes that are no answer came instead: 55 55 55"},
        {"nothing", {}, 400ms, false, "no answer from station 1 within 400 ms"},
    };
    for (const Case& c : cases) {
        m_result.reset();
        m_transport->Send(request, c.timeout, Keep());
        ASSERT_EQ(AwaitRequest(), request.frame) << c.what;
        for (const Bytes& chunk : c.chunks) {
            m_pty.Send(chunk);
            testing::RunEventsFor(5);
        }
        ASSERT_TRUE(AwaitResult()) << c.what;
        EXPECT_EQ(m_result->ok(), c.answered) << c.what << ": " << m_result->error.message.toStdString();
        if (!c.answered) {
            EXPECT_TRUE(m_result->error.message.contains(QLatin1String(c.errorPiece)))
                << c.what << ": " << m_result->error.message.toStdString();
        } else if ((*m_result)->status == AnswerStatus::Fits) {
            EXPECT_EQ((*m_result)->registers, (std::vector<std::uint16_t>{250, 300})) << c.what;
        } else {
            EXPECT_EQ((*m_result)->exceptionCode, 2) << c.what;
        }
        testing::RunEventsFor(20);
        m_pty.ReceiveAvailable();
    }
}

// The first request times out; its answer may come at any time after. The next request has an answer
// of the same shape, so it is preceded by a check (a read of the station's settings whose answer has
// another length) and sent only once the check is answered: the late answer is never taken for its own.
TEST_F(FarEnd, ALateAnswerIsNeverTakenForTheNextRequest) {
    const Request offsets = ReadRegisters(1, 0x01F4, 8);
    const Request types = ReadRegisters(1, 0x0258, 8);
    const Bytes late = ReadAnswer(1, {0xFFF6, 0, 0, 0, 0, 0, 0, 10});
    const Request check = CheckBeforeRequest(types, {offsets});
    ASSERT_NE(ExpectedAnswerBytes(check), ExpectedAnswerBytes(types));
    const Bytes checkAnswer = ReadAnswer(1, std::vector<std::uint16_t>(check.count, 1));
    enum class When { BeforeTheCheck, DuringTheCheck, WithTheCheck, Never };
    for (const When when : {When::BeforeTheCheck, When::DuringTheCheck, When::WithTheCheck, When::Never}) {
        SCOPED_TRACE(static_cast<int>(when));
        std::optional<Result<Answer>> first;
        m_transport->Send(offsets, 2000ms, [&](Result<Answer> r) { first = std::move(r); });
        m_result.reset();
        m_transport->Send(types, 20000ms, Keep());
        ASSERT_EQ(AwaitRequest(), offsets.frame);
        ASSERT_TRUE(RunEventsUntil([&] { return first.has_value(); }, 30000));
        EXPECT_EQ(first->error.kind, ErrorKind::NoAnswer);
        if (when == When::BeforeTheCheck)
            m_pty.Send(late);
        ASSERT_EQ(AwaitRequest(), check.frame) << (m_result ? m_result->error.message.toStdString() : "no result");
        if (when == When::DuringTheCheck) {
            m_pty.Send(late);
            testing::RunEventsFor(50);
        }
        m_pty.Send(when == When::WithTheCheck ? Join(late, checkAnswer) : checkAnswer);
        ASSERT_EQ(AwaitRequest(), types.frame);
        m_pty.Send(ReadAnswer(1, {1, 1, 0, 0, 0, 0, 0, 7}));
        ASSERT_TRUE(AwaitResult());
        ASSERT_TRUE(m_result->ok()) << m_result->error.message.toStdString();
        EXPECT_EQ((*m_result)->registers, (std::vector<std::uint16_t>{1, 1, 0, 0, 0, 0, 0, 7}));
    }
    // Answered: no late answer is feared any more, and the next request goes out at once.
    m_result.reset();
    m_transport->Send(offsets, 20000ms, Keep());
    ASSERT_EQ(AwaitRequest(), offsets.frame);
    m_pty.Send(ReadAnswer(1, {0, 0, 0, 0, 0, 0, 0, 0}));
    ASSERT_TRUE(AwaitResult());
    EXPECT_TRUE(m_result->ok());
}

// The same request again goes out at once (either answer is as good), but when it takes the late answer
// its own is still on its way: the next request of that shape is checked first.
TEST_F(FarEnd, AfterTheSameRequestAgainOneAnswerMayStillCome) {
    const Request temperatures = ReadRegisters(1, 0x0028, 8);
    const Request offsets = ReadRegisters(1, 0x01F4, 8);
    const Bytes temperaturesAnswer = ReadAnswer(1, {250, 600, 1000, 1500, 2000, 2500, 3000, 3500});
    m_transport->Send(temperatures, 2000ms, Keep());
    ASSERT_EQ(AwaitRequest(), temperatures.frame);
    ASSERT_TRUE(AwaitResult());
    EXPECT_EQ(m_result->error.kind, ErrorKind::NoAnswer);
    m_result.reset();
    m_transport->Send(temperatures, 20000ms, Keep());
    ASSERT_EQ(AwaitRequest(), temperatures.frame) << "no check before the same request";
    m_pty.Send(temperaturesAnswer); // the first one's, late
    ASSERT_TRUE(AwaitResult());
    ASSERT_TRUE(m_result->ok());
    m_result.reset();
    m_transport->Send(offsets, 20000ms, Keep());
    const Request check = CheckBeforeRequest(offsets, {temperatures});
    ASSERT_EQ(AwaitRequest(), check.frame);
    m_pty.Send(Join(temperaturesAnswer, ReadAnswer(1, std::vector<std::uint16_t>(check.count, 1)))); // the second's, then the check's
    ASSERT_EQ(AwaitRequest(), offsets.frame);
    m_pty.Send(ReadAnswer(1, {0, 0, 0, 0, 0, 0, 0, 5}));
    ASSERT_TRUE(AwaitResult());
    ASSERT_TRUE(m_result->ok()) << m_result->error.message.toStdString();
    EXPECT_EQ((*m_result)->registers, (std::vector<std::uint16_t>{0, 0, 0, 0, 0, 0, 0, 5}));
}

// A write repeated after its time-out takes the first copy's late echo; the read sent between the two
// copies has then not been answered yet, so a read of its shape is still checked first.
TEST_F(FarEnd, WhatWasAskedAfterTheFirstCopyMayStillBeAnswered) {
    const Request write = WriteRegister(1, 0x0258, 2);
    const Request types = ReadRegisters(1, 0x0258, 8);
    const Request offsets = ReadRegisters(1, 0x01F4, 8);
    const Bytes typesAnswer = ReadAnswer(1, {2, 0, 0, 0, 0, 0, 0, 0});
    for (const Request& unanswered : {write, types})
        ASSERT_NO_FATAL_FAILURE(LetTimeOut(unanswered));
    m_result.reset();
    m_transport->Send(write, 20000ms, Keep());
    ASSERT_EQ(AwaitRequest(), write.frame) << "no check before the same write";
    m_pty.Send(write.frame); // the first copy's echo, late
    ASSERT_TRUE(AwaitResult());
    ASSERT_TRUE(m_result->ok()) << m_result->error.message.toStdString();
    m_result.reset();
    m_transport->Send(offsets, 20000ms, Keep());
    const Request check = CheckBeforeRequest(offsets, {types, write});
    ASSERT_EQ(AwaitRequest(), check.frame) << "the read of the types may still be answered";
    m_pty.Send(Join(typesAnswer, Join(write.frame, ReadAnswer(1, std::vector<std::uint16_t>(check.count, 1)))));
    ASSERT_EQ(AwaitRequest(), offsets.frame);
    m_pty.Send(ReadAnswer(1, {0, 0, 0, 0, 0, 0, 0, 5}));
    ASSERT_TRUE(AwaitResult());
    ASSERT_TRUE(m_result->ok()) << m_result->error.message.toStdString();
    EXPECT_EQ((*m_result)->registers, (std::vector<std::uint16_t>{0, 0, 0, 0, 0, 0, 0, 5}));
}

// A read's late answer tells the module as it was before a write that went out since: the same read
// sent again after that write is checked first, so that it cannot take the old state for the new.
TEST_F(FarEnd, AReadRepeatedAfterAWriteIsCheckedFirst) {
    const Request types = ReadRegisters(1, 0x0258, 8);
    const Request write = WriteRegister(1, 0x0258, 2);
    for (const Request& unanswered : {types, write})
        ASSERT_NO_FATAL_FAILURE(LetTimeOut(unanswered));
    m_result.reset();
    m_transport->Send(types, 20000ms, Keep());
    const Request check = CheckBeforeRequest(types, {types, write});
    ASSERT_EQ(AwaitRequest(), check.frame);
    m_pty.Send(Join(ReadAnswer(1, {0, 0, 0, 0, 0, 0, 0, 0}), // the first read's, from before the write
                    Join(write.frame, ReadAnswer(1, std::vector<std::uint16_t>(check.count, 1)))));
    ASSERT_EQ(AwaitRequest(), types.frame);
    m_pty.Send(ReadAnswer(1, {2, 0, 0, 0, 0, 0, 0, 0}));
    ASSERT_TRUE(AwaitResult());
    ASSERT_TRUE(m_result->ok()) << m_result->error.message.toStdString();
    EXPECT_EQ((*m_result)->registers, (std::vector<std::uint16_t>{2, 0, 0, 0, 0, 0, 0, 0}));
}

TEST_F(FarEnd, ACheckWithoutAnswerFailsTheRequestUnsent) {
    const Request offsets = ReadRegisters(1, 0x01F4, 8);
    const Request types = ReadRegisters(1, 0x0258, 8);
    std::optional<Result<Answer>> first;
    m_transport->Send(offsets, 2000ms, [&](Result<Answer> r) { first = std::move(r); });
    m_transport->Send(types, 2000ms, Keep());
    ASSERT_EQ(AwaitRequest(), offsets.frame);
    ASSERT_TRUE(AwaitResult());
    EXPECT_EQ(m_result->error.kind, ErrorKind::NoAnswer);
    EXPECT_TRUE(m_result->error.message.contains(QLatin1String("not sent"))) << m_result->error.message.toStdString();
    const Bytes written = m_pty.ReceiveAvailable();
    EXPECT_EQ(written, CheckBeforeRequest(types, {offsets}).frame) << "the request itself never went out";
}

TEST_F(FarEnd, WhatArrivedBeforeARequestIsNotItsAnswer) {
    const Request request = ReadRegisters(1, 0x28, 2);
    m_pty.Send(ReadAnswer(1, {111, 222})); // stale: nobody asked yet
    testing::RunEventsFor(50);
    m_transport->Send(request, 20000ms, Keep());
    ASSERT_EQ(AwaitRequest(), request.frame);
    m_pty.Send(ReadAnswer(1, {250, 300}));
    ASSERT_TRUE(AwaitResult());
    ASSERT_TRUE(m_result->ok());
    EXPECT_EQ((*m_result)->registers, (std::vector<std::uint16_t>{250, 300}));
}

TEST_F(FarEnd, APulledDeviceIsReportedOnceAndClosed) {
    int losses = 0;
    QObject::connect(m_transport.get(), &Transport::lost, [&](const ClientError&) { ++losses; });
    m_transport->Send(ReadRegisters(1, 0x28, 8), 20000ms, Keep());
    AwaitRequest();
    m_pty.CloseMaster();
    ASSERT_TRUE(AwaitResult());
    EXPECT_EQ(m_result->error.kind, ErrorKind::PortLost) << m_result->error.message.toStdString();
    ASSERT_TRUE(RunEventsUntil([&] { return losses > 0; }, 20000));
    testing::RunEventsFor(300); // a stream of errors would show as more losses
    EXPECT_EQ(losses, 1);
    EXPECT_FALSE(m_transport->IsOpen());
}

// A device whose bytes wait in the system until it is asked to read: only waitForReadyRead brings them
// in. So a serial port behaves when the event loop runs an expired time-out before the port's notice of
// data that came in time (a busy machine).
class DeviceWithWaitingBytes : public QIODevice {
public:
    DeviceWithWaitingBytes() { open(QIODevice::ReadWrite | QIODevice::Unbuffered); }
    bool waitForReadyRead(int) override {
        if (inSystem.isEmpty())
            return false;
        m_readable += std::exchange(inSystem, {});
        emit readyRead();
        return true;
    }
    Bytes written;
    QByteArray inSystem;

protected:
    qint64 readData(char* data, qint64 max) override {
        const qint64 count = std::min<qint64>(max, m_readable.size());
        std::copy_n(m_readable.constData(), count, data);
        m_readable.remove(0, count);
        return count;
    }
    qint64 writeData(const char* data, qint64 size) override {
        written.insert(written.end(), data, data + size);
        return size;
    }

private:
    QByteArray m_readable;
};

class TransportOver : public RtuTransport {
public:
    explicit TransportOver(QIODevice& device) : RtuTransport(Endpoint{}, LineCodes{}, nullptr) { Attach(&device); }
    void Open(OpenDone done) override { OpenDoneLater(std::move(done)); }
    void Close() override { Attach(nullptr); }
    bool IsOpen() const override { return true; }
    bool OverNetwork() const override { return false; }
};

TEST(RtuTimeOut, AnAnswerThatCameInTimeCountsThoughTheTimeOutRanFirst) {
    DeviceWithWaitingBytes device;
    TransportOver transport(device);
    const Request request = ReadRegisters(1, 0x28, 2);
    std::optional<Result<Answer>> result;
    transport.Send(request, 1000ms, [&](Result<Answer> r) { result = std::move(r); });
    ASSERT_TRUE(RunEventsUntil([&] { return !device.written.empty(); }, 30000));
    EXPECT_EQ(device.written, request.frame);
    const Bytes answer = ReadAnswer(1, {250, 300});
    device.inSystem = QByteArray(reinterpret_cast<const char*>(answer.data()), qsizetype(answer.size()));
    ASSERT_TRUE(RunEventsUntil([&] { return result.has_value(); }, 30000));
    ASSERT_TRUE(result->ok()) << result->error.message.toStdString();
    EXPECT_EQ((*result)->registers, (std::vector<std::uint16_t>{250, 300}));
}

TEST(SerialOpen, SaysWhyAPortCannotBeOpened) {
    PtyPair pty;
    ASSERT_TRUE(pty.Ok());
    QSerialPort holder(pty.SlavePath());
    ASSERT_TRUE(holder.open(QIODevice::ReadWrite));
    testing::PinPort(41, pty.SlavePath());
    Endpoint com41;
    com41.portNumber = 41;
    Endpoint com42;
    com42.portNumber = 42;
    const QString self = QStringLiteral("(process %1)").arg(::getpid());
    struct Case {
        const char* what;
        Endpoint endpoint;
        LineCodes line;
        OpenFailureKind kind;
        QString piece;
    };
    const Case cases[] = {
        {"held by another program", PathEndpoint(pty.SlavePath()), {}, OpenFailureKind::Busy, self},
        {"held, reached by its number", com41, {}, OpenFailureKind::Busy, QStringLiteral("COM41: ")},
        {"a number that names no port", com42, {}, OpenFailureKind::NoSuchDevice,
         QStringLiteral("COM42 names no serial port")},
        {"no such device", PathEndpoint(QStringLiteral("/dev/ttyNOSUCH")), {}, OpenFailureKind::NoSuchDevice,
         QStringLiteral("no such device")},
        {"not a serial device", PathEndpoint(QStringLiteral("/dev/null")), {}, OpenFailureKind::NotSerialDevice,
         QStringLiteral("is not a serial device")},
        {"a rate without a code", PathEndpoint(pty.SlavePath()), {8, 0, 0}, OpenFailureKind::RateWithoutCode,
         QStringLiteral("43000 baud cannot be set")},
    };
    for (const Case& c : cases) {
        SerialTransport transport(c.endpoint, c.line);
        const ClientError error = AwaitOpen(transport);
        EXPECT_EQ(error.kind, ErrorKind::CannotOpen) << c.what;
        EXPECT_EQ(error.openFailure.kind, c.kind) << c.what << ": " << error.message.toStdString();
        EXPECT_TRUE(error.message.contains(c.piece)) << c.what << ": " << error.message.toStdString();
    }
    holder.close();
    SerialTransport byNumber(com41, LineCodes{});
    EXPECT_FALSE(AwaitOpen(byNumber)) << "COM41 is pinned to a free pseudo-terminal";
    EXPECT_TRUE(byNumber.ChangeLine({8, 0, 0})) << "43000 baud has no code";
    EXPECT_FALSE(byNumber.ChangeLine({6, 2, 0}));
    EXPECT_EQ(byNumber.line(), (LineCodes{6, 2, 0}));
    testing::UnpinPort(41);
}

} // namespace
} // namespace mv61q::client
