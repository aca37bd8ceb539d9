#include "serial_link.h"

#include "codec.h"
#include "log.h"

#include <cerrno>
#include <cstring>
#include <sys/epoll.h>
#include <unistd.h>

namespace mv61q::sim {

std::unique_ptr<SerialLink> SerialLink::Open(const std::string& device, const LineCodes& line,
                                             std::string& error) {
    auto end = device.empty() ? SerialEnd::OpenPseudoTerminal(line, error) : SerialEnd::OpenDevice(device, line, error);
    if (!end)
        return nullptr;
    return std::unique_ptr<SerialLink>(new SerialLink(std::move(end), line));
}

bool SerialLink::Watch(int watch) {
    // On a pseudo-terminal edge-triggered: while no master holds the slave open its master side reports a
    // hang-up at every look; edge-triggered that is reported once, and the next master's first settings
    // change or bytes wake us at once (looking again on a timer instead would answer a master up to that
    // interval late).
    epoll_event interest{};
    interest.events = EPOLLIN | EPOLLPRI | (end_->isPseudoTerminal() ? EPOLLET : 0u);
    interest.data.fd = end_->fd();
    return epoll_ctl(watch, EPOLL_CTL_ADD, end_->fd(), &interest) == 0;
}

void SerialLink::Start(Engine& engine) {
    if (end_->isPseudoTerminal()) {
        masterPresent_ = end_->MasterPresent();
        engine.LineChanged(end_->Observe(), 0, Now()); // the settings before the first change is reported
    }
}

bool SerialLink::ReadAll(Engine& engine) {
    for (;;) {
        const SerialEnd::Read read = end_->ReadSome();
        switch (read.kind) {
        case SerialEnd::Read::Kind::Data:
            if (!end_->isPseudoTerminal())
                engine.Receive(read.data, read.size, Now(), DeviceSeen());
            else if (!end_->ReportsChanges())
                engine.Receive(read.data, read.size, Now(), end_->Observe());
            else
                engine.Receive(read.data, read.size, Now());
            break;
        case SerialEnd::Read::Kind::MasterChanged: {
            // What waits behind the report came before we saw it; some of it may be older than the change,
            // and all of it when the master has closed the line since (its settings are restored then). A
            // master that drops its unsent output (as Qt's RTU client does before each request, having
            // given up on the last) is taken the same way: it has moved on from what came before.
            const bool closed = !end_->MasterPresent();
            const auto seen = end_->Observe();
            const Bytes waiting = end_->TakeWaiting();
            const SimTime now = Now();
            if (closed)
                engine.MasterClosed(waiting.size(), now);
            else
                engine.LineChanged(seen, waiting.size(), now);
            engine.Receive(waiting.data(), waiting.size(), now);
            break;
        }
        case SerialEnd::Read::Kind::Nothing:
            return true;
        case SerialEnd::Read::Kind::Gone:
            return false;
        }
    }
}

bool SerialLink::OnReady(int /*fd*/, std::uint32_t events, Engine& engine) {
    const bool readable = ReadAll(engine);
    if (!end_->isPseudoTerminal()) {
        if (readable && !(events & (EPOLLHUP | EPOLLERR)))
            return true;
        LogLine(end_->path() + " is gone");
        return false;
    }
    const bool present = readable && end_->MasterPresent();
    if (present == masterPresent_)
        return true;
    masterPresent_ = present;
    if (present) {
        LogLine("a master opened " + end_->path());
        return true;
    }
    LogLine("the master closed " + end_->path());
    if (const std::size_t dropped = engine.DropQueuedOutput())
        LogLine(std::to_string(dropped) + " bytes not sent");
    return true;
}

void SerialLink::Write(const Chunk& chunk) {
    WriteChunk(end_->fd(), chunk, false);
}

void SerialLink::AfterWrites(const Engine& engine) {
    // The device follows the first module: a real line has one speed, the modules at others hear noise.
    const LineCodes& wanted = engine.module().ActiveLine();
    if (end_->isPseudoTerminal() || engine.HasQueuedOutput() || wanted == deviceLine_)
        return;
    deviceLine_ = wanted;
    if (!end_->Configure(deviceLine_))
        LogLine("cannot set " + end_->path() + " to " + DescribeLine(deviceLine_) + ": " + std::strerror(errno));
}

} // namespace mv61q::sim
