#pragma once

// The simulator as a child process on a pseudo-terminal, and a master on the other side through Qt Serial
// Port, the serial layer the tool itself builds on. Library mv61q_sim_test_support; other test executables
// (the tool's end-to-end tests) may link it. Their main() must create a QCoreApplication (or a
// QApplication) and point XDG_CONFIG_HOME at TestDirectory() before Qt reads any setting, as
// line_test_main.cpp does, so that pins never reach the real user's settings.

#include "bytes.h"
#include "child_process.h"

#include <QSerialPort>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

namespace mv61q::sim::test {

// The temporary folder of this test run: the settings home, links and simulator logs live here.
const std::string& TestDirectory();
// Removes TestDirectory() at the end of a test program. A simulator that is still ending (one orphaned on
// purpose, say) may remove its lock file meanwhile, so a file that vanishes is no error and the removal is
// tried again; whatever is left after that is reported, never thrown.
void RemoveTestDirectory();

class SimProcess {
public:
    // Starts mv61q-sim with `options` and reads the device path it prints first. With `input`, its
    // standard input is a pipe (process().Input() writes to it).
    explicit SimProcess(const std::vector<std::string>& options, bool input = false);
    ~SimProcess(); // SIGTERM, then SIGKILL if it does not end

    const std::string& devicePath() const { return devicePath_; }
    ChildProcess& process() { return *process_; }
    // Its log so far (standard error), for failure messages.
    std::string Log() const { return ReadTextFile(logPath_); }
    // Whether the simulator still runs, and where it waits: for a failure that must explain itself.
    std::string ProcessState();
    // Sends SIGTERM and returns the exit status, or -1 if it did not end in time.
    int Terminate();

private:
    std::string logPath_;
    std::unique_ptr<ChildProcess> process_;
    std::string devicePath_;
};

class Master {
public:
    // Opens `path` at `baud` with 8 data bits, the given stop bits (1 or 2) and parity.
    bool Open(const std::string& path, int baud, int stopBits = 1,
              QSerialPort::Parity parity = QSerialPort::NoParity);
    void Close() { port_.close(); }
    // Changes the rate of the open port, as a master does between tries.
    bool SetBaud(int baud) { return port_.setBaudRate(baud); }
    // Drops output not yet sent, as Qt's RTU client does before each request.
    void DropOutput() { port_.clear(QSerialPort::Output); }
    // Writes `request` and waits until it has left, without waiting for an answer.
    void Send(const Bytes& request);
    // Everything that comes within `wait`, or as soon as `enough` bytes came.
    Bytes Collect(std::chrono::milliseconds wait, std::size_t enough = std::size_t(-1));
    // Writes `request` and collects the answer until `expected` bytes came or `timeout` passed.
    Bytes Transact(const Bytes& request, std::size_t expected,
                   std::chrono::milliseconds timeout = std::chrono::milliseconds{3000});
    // Writes `request` and collects whatever comes within `wait`.
    Bytes Listen(const Bytes& request, std::chrono::milliseconds wait = std::chrono::milliseconds{600});
    QString error() const { return port_.errorString(); }

private:
    Bytes Receive(std::size_t expected, std::chrono::milliseconds timeout);

    QSerialPort port_;
};

// A master over TCP (plain sockets): RTU frames or Modbus TCP, whatever the bytes are.
class TcpMaster {
public:
    TcpMaster() = default;
    ~TcpMaster() { Close(); }
    TcpMaster(const TcpMaster&) = delete;
    TcpMaster& operator=(const TcpMaster&) = delete;

    // Connects to a URL such as rtu+tcp://127.0.0.1:5020 (scheme and host as the simulator prints them).
    bool Connect(const std::string& url);
    void Close();
    // Writes `request` and collects the answer until `expected` bytes came, the peer closed or `timeout`
    // passed.
    Bytes Transact(const Bytes& request, std::size_t expected,
                   std::chrono::milliseconds timeout = std::chrono::milliseconds{20000});
    // True when the peer has closed the connection (within `timeout`).
    bool ClosedByPeer(std::chrono::milliseconds timeout);

private:
    int fd_ = -1;
};

// Repeats `request` until an answer of `expected` bytes comes (and, when `wanted` is given, that answer),
// or `timeout` passes (the module may be restarting, or still on its way to a value). Returns the last
// answer of that size, or nothing.
Bytes AwaitAnswer(const std::string& path, int baud, const Bytes& request, std::size_t expected,
                  std::chrono::milliseconds timeout, const Bytes& wanted = {});

} // namespace mv61q::sim::test
