/*
 * Drives the simulator from the outside: it starts it as a child process, takes the first line it
 * prints as the address, and exchanges raw bytes with it over a serial device or a loopback
 * socket. Reads by both masters end at a byte count or a timeout, so a short or empty result
 * stands for a missing answer and the caller must check the size. The simulator logs share one
 * directory made on first use, so it is to be removed only after the last SimProcess is gone.
 */
#include "line_test_support.h"

#include "codec.h"

#include <QDeadlineTimer>

#include <arpa/inet.h>
#include <csignal>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <gtest/gtest.h>
#include <stdexcept>
#include <thread>

#ifndef MV61Q_SIM_EXECUTABLE
#error "MV61Q_SIM_EXECUTABLE must name the mv61q-sim executable"
#endif

namespace mv61q::sim::test {

namespace {

using namespace std::chrono_literals;

std::string MakeTestDirectory() {
    std::string pattern = (std::filesystem::temp_directory_path() / "mv61q-sim-test-XXXXXX").string();
    // mkdtemp replaces the six X characters in place, so the string must be writable and
    // afterwards holds the real path.
    if (!mkdtemp(pattern.data()))
        throw std::runtime_error("mkdtemp failed");
    return pattern;
}

} // namespace

const std::string& TestDirectory() {
    static const std::string directory = MakeTestDirectory();
    return directory;
}

void RemoveTestDirectory() {
    std::error_code error;
    // Fifty tries with 100 ms between them give up after about five seconds. The error_code
    // overload reports failure without throwing, and a directory that is already gone counts as
    // success.
    for (int attempt = 0; attempt < 50; ++attempt) {
        std::filesystem::remove_all(TestDirectory(), error);
        if (!error)
            return;
        std::this_thread::sleep_for(100ms);
    }
    std::cerr << "could not remove " << TestDirectory() << ": " << error.message() << "\n";
}

SimProcess::SimProcess(const std::vector<std::string>& options, bool input) {
    static int started = 0;
    // The counter gives each simulator of this test program its own log, sim-1.log, then
    // sim-2.log, so a later one leaves earlier logs readable.
    logPath_ = TestDirectory() + "/sim-" + std::to_string(++started) + ".log";
    std::vector<std::string> argv{MV61Q_SIM_EXECUTABLE};
    argv.insert(argv.end(), options.begin(), options.end());
    process_ = std::make_unique<ChildProcess>(argv, logPath_, input);
    // Generous: the machine may be busy with other builds.
    devicePath_ = process_->ReadLine(60s).value_or("");
    // ADD_FAILURE marks the test failed but does not stop it, so the object lives on with an empty
    // device path.
    if (devicePath_.empty())
        ADD_FAILURE() << "mv61q-sim printed no device path; " << ProcessState() << "; its log:\n" << Log();
}

std::string SimProcess::ProcessState() {
    if (const auto status = process_->Wait(std::chrono::milliseconds{0}))
        return "it ended with status " + std::to_string(*status);
    const std::string proc = "/proc/" + std::to_string(process_->pid());
    return "it still runs (stat: " + ReadTextFile(proc + "/stat") + ", waiting in: " + ReadTextFile(proc + "/wchan") +
           ")";
}

SimProcess::~SimProcess() {
    // Printed before Terminate(), so lines the simulator writes while shutting down do not appear
    // here.
    if (::testing::Test::HasFailure())
        std::cerr << "--- mv61q-sim log ---\n" << Log() << "---\n";
    Terminate();
}

int SimProcess::Terminate() {
    process_->Signal(SIGTERM);
    if (const auto status = process_->Wait(10s))
        return *status;
    process_->Signal(SIGKILL);
    // Collects the killed process; the result stays -1 so that a forced end differs from a normal
    // exit status.
    process_->Wait(5s);
    return -1;
}

bool Master::Open(const std::string& path, int baud, int stopBits, QSerialPort::Parity parity) {
    port_.close();
    port_.setPortName(QString::fromStdString(path));
    if (!port_.open(QIODevice::ReadWrite))
        return false;
    // The chain stops at the first setting the port refuses. Open() then returns false, but the
    // port stays open until Close() or the next Open().
    const bool set = port_.setBaudRate(baud) && port_.setDataBits(QSerialPort::Data8) &&
                     port_.setStopBits(stopBits == 2 ? QSerialPort::TwoStop : QSerialPort::OneStop) &&
                     port_.setParity(parity) && port_.setFlowControl(QSerialPort::NoFlowControl);
    port_.clear();
    return set;
}

Bytes Master::Transact(const Bytes& request, std::size_t expected, std::chrono::milliseconds timeout) {
    // Late bytes of an earlier answer would otherwise be taken for the start of this one.
    port_.clear(QSerialPort::Input);
    Send(request);
    return Receive(expected, timeout);
}

Bytes Master::Receive(std::size_t expected, std::chrono::milliseconds timeout) {
    Bytes answer;
    QDeadlineTimer deadline(timeout.count());
    while (answer.size() < expected && !deadline.hasExpired()) {
        // Waits only when nothing is buffered, and only for the time left. readAll() takes all
        // that is there, so the answer can exceed `expected`.
        if (port_.bytesAvailable() == 0 &&
            !port_.waitForReadyRead(static_cast<int>(deadline.remainingTime())))
            break;
        const QByteArray data = port_.readAll();
        answer.insert(answer.end(), data.begin(), data.end());
    }
    return answer;
}

void Master::Send(const Bytes& request) {
    port_.write(reinterpret_cast<const char*>(request.data()), static_cast<qint64>(request.size()));
    port_.waitForBytesWritten(3000);
}

Bytes Master::Collect(std::chrono::milliseconds wait, std::size_t enough) {
    return Receive(enough, wait);
}

Bytes Master::Listen(const Bytes& request, std::chrono::milliseconds wait) {
    // The largest size_t is a count no answer reaches, so only the time limit ends the read.
    return Transact(request, std::size_t(-1), wait);
}

bool TcpMaster::Connect(const std::string& url) {
    Close();
    const auto colon = url.rfind(':');
    if (colon == std::string::npos)
        return false;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(std::stoi(url.substr(colon + 1))));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    return fd_ >= 0 && connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
}

void TcpMaster::Close() {
    if (fd_ >= 0)
        close(fd_);
    fd_ = -1;
}

Bytes TcpMaster::Transact(const Bytes& request, std::size_t expected, std::chrono::milliseconds timeout) {
    Bytes answer;
    // MSG_NOSIGNAL turns a write to a closed connection into an error, where SIGPIPE would end the
    // test program.
    if (fd_ < 0 || send(fd_, request.data(), request.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(request.size()))
        return answer;
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (answer.size() < expected) {
        // Computed anew for each poll, so an answer arriving in pieces cannot stretch the total
        // timeout.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        pollfd p{fd_, POLLIN, 0};
        if (left.count() <= 0 || poll(&p, 1, static_cast<int>(left.count())) <= 0)
            break;
        std::uint8_t buffer[512];
        const ssize_t n = recv(fd_, buffer, sizeof buffer, 0);
        if (n <= 0)
            break;
        answer.insert(answer.end(), buffer, buffer + n);
    }
    return answer;
}

bool TcpMaster::ClosedByPeer(std::chrono::milliseconds timeout) {
    pollfd p{fd_, POLLIN, 0};
    std::uint8_t byte = 0;
    // Readable with zero bytes means an orderly close. Pending data gives false instead, and one
    // byte of it is consumed.
    return poll(&p, 1, static_cast<int>(timeout.count())) > 0 && recv(fd_, &byte, 1, 0) == 0;
}

Bytes AwaitAnswer(const std::string& path, int baud, const Bytes& request, std::size_t expected,
                  std::chrono::milliseconds timeout, const Bytes& wanted) {
    Master master;
    if (!master.Open(path, baud))
        return {};
    Bytes last;
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline) {
        // Each try waits up to 300 ms, so the last may run past the deadline. An answer other than
        // `wanted` is kept and returned at the end, so callers still have to compare it.
        const Bytes answer = master.Transact(request, expected, 300ms);
        if (answer.size() >= expected) {
            last = answer;
            if (wanted.empty() || answer == wanted)
                return answer;
        }
    }
    return last;
}

} // namespace mv61q::sim::test
