/*
 * Answers serial calls from memory, so tests need no device. Port operations log themselves, look
 * the port up through Open(), and then either return a failure code or change the port's state and
 * report success. Reads are fed from a queue per port, which a test fills beforehand or from
 * within onWrite, so it can play a module that answers each request. The state in m_ports outlives
 * closing a port.
 */
#include "fake_serial_library.h"

#include "global_tables.h"

#include <algorithm>
#include <cstring>

namespace mv61q::testing {

void FakeSerialLibrary::QueueRead(int port, Bytes bytes) {
    // Indexing creates the port's entry if there is none, still closed, so answers can be queued
    // before sio_open; opening does not empty the queue.
    m_ports[port].reads.emplace_back(std::move(bytes));
}

void FakeSerialLibrary::QueueReadResult(int port, int code) {
    m_ports[port].reads.emplace_back(code);
}

// Empties the record only: queued reads, port states and scripted results stay, so a test can open
// a port, clear, and compare just the calls that follow.
void FakeSerialLibrary::ClearLog() {
    calls.clear();
    readCalls = 0;
    writes.clear();
}

void FakeSerialLibrary::Log(const std::string& name, std::initializer_list<long long> args) {
    std::string text = name + "(";
    bool first = true;
    for (long long arg : args) {
        if (!first)
            text += ',';
        text += std::to_string(arg);
        first = false;
    }
    calls.push_back(text + ")");
}

int FakeSerialLibrary::Result(const std::string& name) const {
    const auto found = results.find(name);
    return found != results.end() ? found->second : sio::OK;
}

FakeSerialLibrary::Port* FakeSerialLibrary::Open(int port) {
    const auto found = m_ports.find(port);
    return found != m_ports.end() && found->second.open ? &found->second : nullptr;
}

void FakeSerialLibrary::RememberPortNumbers() {
    Log("RememberPortNumbers", {});
}

int FakeSerialLibrary::sio_open(int port) {
    Log("sio_open", {port});
    // Checked before the port itself, so a scripted failure is returned even for a number missing
    // from openable, and no state changes.
    if (const int scripted = Result("sio_open"); scripted != sio::OK)
        return scripted;
    if (openable.count(port) == 0 || Open(port) != nullptr)
        return sio::OpenFailed;
    Port& state = m_ports[port];
    state.open = true;
    // Only the write timeout is reset on opening; line codes, flow control, DTR, RTS and queued
    // reads carry over from an earlier opening.
    state.writeTimeoutMs = initialWriteTimeoutMs;
    return sio::OK;
}

int FakeSerialLibrary::sio_close(int port) {
    Log("sio_close", {port});
    Port* state = Open(port);
    if (state == nullptr)
        return sio::BadPort;
    state->open = false;
    return sio::OK;
}

int FakeSerialLibrary::sio_ioctl(int port, int baud, int mode) {
    Log("sio_ioctl", {port, baud, mode});
    Port* state = Open(port);
    if (state == nullptr)
        return sio::BadPort;
    // The port is checked first here, so one that is not open gives BadPort even with a failure
    // scripted. A scripted failure leaves the earlier codes in place.
    if (const int scripted = Result("sio_ioctl"); scripted != sio::OK)
        return scripted;
    state->baudCode = baud;
    state->mode = mode;
    return sio::OK;
}

int FakeSerialLibrary::sio_flowctrl(int port, int mode) {
    Log("sio_flowctrl", {port, mode});
    Port* state = Open(port);
    if (state == nullptr)
        return sio::BadPort;
    if (const int scripted = Result("sio_flowctrl"); scripted != sio::OK)
        return scripted;
    state->flow = mode;
    return sio::OK;
}

int FakeSerialLibrary::sio_DTR(int port, int value) {
    Log("sio_DTR", {port, value});
    Port* state = Open(port);
    if (state == nullptr)
        return sio::BadPort;
    if (const int scripted = Result("sio_DTR"); scripted != sio::OK)
        return scripted;
    state->dtr = value;
    return sio::OK;
}

int FakeSerialLibrary::sio_RTS(int port, int value) {
    Log("sio_RTS", {port, value});
    Port* state = Open(port);
    if (state == nullptr)
        return sio::BadPort;
    if (const int scripted = Result("sio_RTS"); scripted != sio::OK)
        return scripted;
    state->rts = value;
    return sio::OK;
}

int FakeSerialLibrary::sio_getbaud(int port) {
    Log("sio_getbaud", {port});
    // Takes precedence over the port's state, so a scripted rate is returned even for a port that
    // is not open.
    if (reportedBaud)
        return *reportedBaud;
    Port* state = Open(port);
    if (state == nullptr)
        return sio::BadPort;
    Global::InitCodeTables();
    // baudCode stays -1 until an sio_ioctl succeeds, and 9600 is reported until then.
    return state->baudCode >= 0 ? Global::CodeToBaud(state->baudCode) : 9600;
}

int FakeSerialLibrary::sio_read(int port, std::uint8_t* buf, int len) {
    ++readCalls;
    if (logReads)
        Log("sio_read", {port, len});
    Port* state = Open(port);
    if (state == nullptr)
        return sio::BadPort;
    if (state->reads.empty())
        return 0;
    auto next = std::move(state->reads.front());
    state->reads.pop_front();
    if (const int* code = std::get_if<int>(&next)) {
        if (*code == sio::PortLost)
            state->open = false; // the real layer has closed the device when it reports the loss
        return *code;
    }
    Bytes& bytes = std::get<Bytes>(next);
    // With 8 bytes queued and len 5, this read gives 5 and the other 3 return to the front; the
    // next read gives those 3, not joined with a later entry.
    const int count = std::min(len, static_cast<int>(bytes.size()));
    std::memcpy(buf, bytes.data(), static_cast<std::size_t>(count));
    if (count < static_cast<int>(bytes.size())) // the rest stays for the next read
        state->reads.emplace_front(Bytes(bytes.begin() + count, bytes.end()));
    return count;
}

int FakeSerialLibrary::sio_write(int port, const std::uint8_t* buf, int len) {
    Log("sio_write", {port, len});
    Port* state = Open(port);
    if (state == nullptr)
        return sio::BadPort;
    if (const int scripted = Result("sio_write"); scripted != sio::OK)
        return scripted;
    Bytes frame(buf, buf + std::max(len, 0));
    writes.push_back({port, frame, state->writeTimeoutMs});
    // Called after the write is recorded, so the callback finds it in writes, and before
    // returning, so answers it queues are ready for the next sio_read.
    if (onWrite)
        onWrite(port, frame);
    return len;
}

int FakeSerialLibrary::sio_GetWriteTimeouts(int port, std::int32_t& totalTimeoutMs) {
    Log("sio_GetWriteTimeouts", {port});
    Port* state = Open(port);
    if (state == nullptr)
        return sio::BadPort;
    if (const int scripted = Result("sio_GetWriteTimeouts"); scripted != sio::OK)
        return scripted;
    totalTimeoutMs = state->writeTimeoutMs;
    return sio::OK;
}

// The results map is not consulted here: on an open port this succeeds whatever is scripted.
int FakeSerialLibrary::sio_SetWriteTimeouts(int port, std::int32_t totalTimeoutMs) {
    Log("sio_SetWriteTimeouts", {port, totalTimeoutMs});
    Port* state = Open(port);
    if (state == nullptr)
        return sio::BadPort;
    state->writeTimeoutMs = totalTimeoutMs;
    return sio::OK;
}

bool FakeSerialLibrary::LastFailure(int port, OpenFailure& out) const {
    (void)port;
    out = failure;
    return failure.Failed();
}

} // namespace mv61q::testing
