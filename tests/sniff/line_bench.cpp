// mv61q-line-bench: a simulated RS-485 line for the sniffer's tests and for trying it by hand. Each name
// on the command line gets a pseudo-terminal; whatever a program writes to one reaches every other with
// wire timing: a burst takes a character time a byte, one talker after the other, and is handed on whole
// when its last byte has come, read at the settings the receiving program has set (a receiver at another
// rate reads what a real one would, uart_wire.h). Whole, because a bench delayed by a busy machine must
// not put gaps into a frame that a receiver framing by silence (the simulated module) would cut it at.
// The bench holds every terminal open itself, so that programs may come and go.
//
//   mv61q-line-bench [--dir DIR] NAME...
//
// It prints "NAME PATH" for each (with --dir also links DIR/NAME to it), then "ready". Lines on its
// standard input change the line; each is answered "ok" or "error: ...":
//   drop NAME N        the next burst NAME writes loses its byte N (from 0) on the line
//   corrupt NAME N     ... has a bit of its byte N flipped
//   inject NAME HEX..  these bytes go on the line as if NAME wrote them, back to back
//   mute NAME          NAME hears nothing
//   unmute NAME        NAME hears the line again
//   unmute-mid NAME    NAME hears the line again from the middle of the next burst
//   hold NAME          what NAME hears is kept back ...
//   release NAME       ... and given to it in one piece (the coarsest adapter there is)
//   written NAME       answers "NAME wrote N": the bytes NAME's programs put on the line
// It ends on SIGTERM or SIGINT (the end of its standard input only ends the commands).

#include "codec.h"
#include "uart_wire.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <deque>
#include <fcntl.h>
#include <iostream>
#include <map>
#include <optional>
#include <poll.h>
#include <sstream>
#include <string>
#include <termios.h>
#include <unistd.h>
#include <vector>

namespace {

using namespace mv61q;
using namespace mv61q::sniff::test;
using Clock = std::chrono::steady_clock;

volatile std::sig_atomic_t g_stop = 0;

void OnSignal(int) {
    g_stop = 1;
}

struct End {
    std::string name;
    int master = -1; // the bench's side
    int slave = -1;  // held open: the line stays between programs, and shows their settings
    std::string path;
    std::string link;
    bool muted = false;
    bool unmuteMid = false;
    bool held = false;
    Bytes heldBytes;
    std::deque<std::pair<Clock::time_point, Bytes>> outgoing; // bursts, each due when its last byte has come
    std::uint64_t written = 0;
    std::optional<std::size_t> dropAt;
    std::optional<std::size_t> corruptAt;
};

int RateOf(speed_t speed) {
    static const std::map<speed_t, int> rates{{B1200, 1200},   {B2400, 2400},   {B4800, 4800},
                                              {B9600, 9600},   {B19200, 19200}, {B38400, 38400},
                                              {B57600, 57600}, {B115200, 115200}};
    const auto found = rates.find(speed);
    return found != rates.end() ? found->second : 9600;
}

// What the program at this end has set. A pseudo-terminal keeps rate and stop bits, never parity.
UartSettings SettingsOf(const End& end) {
    termios settings{};
    if (::tcgetattr(end.slave, &settings) != 0)
        return {};
    UartSettings uart;
    uart.rate = RateOf(cfgetispeed(&settings));
    uart.stopBits = (settings.c_cflag & CSTOPB) != 0 ? 2 : 1;
    uart.parity = (settings.c_cflag & PARENB) == 0 ? 0 : (settings.c_cflag & PARODD) != 0 ? 1 : 2;
    return uart;
}

bool OpenEnd(End& end, const std::string& dir) {
    end.master = ::posix_openpt(O_RDWR | O_NOCTTY);
    if (end.master < 0 || ::grantpt(end.master) != 0 || ::unlockpt(end.master) != 0)
        return false;
    end.path = ::ptsname(end.master);
    ::fcntl(end.master, F_SETFL, ::fcntl(end.master, F_GETFL) | O_NONBLOCK);
    end.slave = ::open(end.path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (end.slave < 0)
        return false;
    // Raw until a program sets its own: a terminal in its first settings would echo what it hears.
    termios settings{};
    ::tcgetattr(end.slave, &settings);
    cfmakeraw(&settings);
    cfsetspeed(&settings, B9600);
    ::tcsetattr(end.slave, TCSANOW, &settings);
    if (!dir.empty()) {
        end.link = dir + "/" + end.name;
        ::unlink(end.link.c_str());
        if (::symlink(end.path.c_str(), end.link.c_str()) != 0)
            return false;
    }
    return true;
}

class Line {
public:
    explicit Line(std::vector<End> ends) : m_ends(std::move(ends)) {}

    int Run() {
        std::string input;
        while (g_stop == 0) {
            std::vector<pollfd> fds{{m_input ? STDIN_FILENO : -1, POLLIN, 0}};
            for (const End& end : m_ends)
                fds.push_back({end.master, POLLIN, 0});
            const timespec wait = NextWait();
            if (::ppoll(fds.data(), fds.size(), &wait, nullptr) < 0 && errno != EINTR)
                break;
            const Clock::time_point now = Clock::now();
            for (std::size_t i = 0; i < m_ends.size(); ++i)
                if ((fds[i + 1].revents & POLLIN) != 0)
                    ReadFrom(m_ends[i], now);
            if ((fds[0].revents & (POLLIN | POLLHUP)) != 0) {
                char chunk[512];
                const ssize_t got = ::read(STDIN_FILENO, chunk, sizeof chunk);
                if (got <= 0) {
                    m_input = false; // no more commands; the line stays
                    continue;
                }
                input.append(chunk, static_cast<std::size_t>(got));
                for (std::size_t at; (at = input.find('\n')) != std::string::npos; input.erase(0, at + 1))
                    Command(input.substr(0, at));
            }
            Deliver(Clock::now());
        }
        for (const End& end : m_ends)
            if (!end.link.empty())
                ::unlink(end.link.c_str());
        return 0;
    }

private:
    timespec NextWait() const {
        std::optional<Clock::time_point> next;
        for (const End& end : m_ends)
            if (!end.outgoing.empty())
                next = std::min(next.value_or(end.outgoing.front().first), end.outgoing.front().first);
        const auto wait = next ? std::max(Clock::duration::zero(), *next - Clock::now()) : std::chrono::milliseconds{200};
        const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(wait).count();
        return {static_cast<time_t>(ns / 1'000'000'000), static_cast<long>(ns % 1'000'000'000)};
    }

    void ReadFrom(End& talker, Clock::time_point now) {
        std::uint8_t chunk[4096];
        const ssize_t got = ::read(talker.master, chunk, sizeof chunk);
        if (got <= 0)
            return;
        Bytes burst(chunk, chunk + got);
        talker.written += burst.size();
        if (talker.dropAt && *talker.dropAt < burst.size())
            burst.erase(burst.begin() + static_cast<std::ptrdiff_t>(*talker.dropAt));
        if (talker.corruptAt && *talker.corruptAt < burst.size())
            burst[*talker.corruptAt] ^= 0x10;
        talker.dropAt.reset();
        talker.corruptAt.reset();
        Put(burst, talker, now);
    }

    // The burst goes out after whatever is on the line, a character time a byte at the talker's settings.
    void Put(const Bytes& burst, const End& talker, Clock::time_point now) {
        const UartSettings sent = SettingsOf(talker);
        const Clock::time_point start = std::max(now, m_lineFree);
        m_lineFree = start + CharacterTime(sent) * static_cast<long long>(burst.size());
        for (End& end : m_ends) {
            if (&end == &talker)
                continue;
            std::vector<ReceivedByte> heard = Receive(burst, sent, SettingsOf(end));
            if (end.muted && end.unmuteMid) {
                heard.erase(heard.begin(), heard.begin() + static_cast<std::ptrdiff_t>(heard.size() / 2));
                end.muted = end.unmuteMid = false;
            } else if (end.muted) {
                continue;
            }
            if (heard.empty())
                continue;
            Bytes bytes;
            for (const ReceivedByte& byte : heard)
                bytes.push_back(byte.byte);
            end.outgoing.emplace_back(start + heard.back().at, std::move(bytes));
        }
    }

    void Deliver(Clock::time_point now) {
        for (End& end : m_ends) {
            Bytes due;
            while (!end.outgoing.empty() && end.outgoing.front().first <= now) {
                due.insert(due.end(), end.outgoing.front().second.begin(), end.outgoing.front().second.end());
                end.outgoing.pop_front();
            }
            if (end.held)
                end.heldBytes.insert(end.heldBytes.end(), due.begin(), due.end());
            else
                Write(end, due);
        }
    }

    // A program that does not read loses what it does not take, as a real receiver overruns.
    static void Write(End& end, const Bytes& bytes) {
        if (!bytes.empty()) {
            [[maybe_unused]] const ssize_t written = ::write(end.master, bytes.data(), bytes.size());
        }
    }

    End* Find(const std::string& name) {
        for (End& end : m_ends)
            if (end.name == name)
                return &end;
        return nullptr;
    }

    void Command(const std::string& line) {
        std::istringstream words(line);
        std::string verb;
        std::string name;
        words >> verb >> name;
        End* end = Find(name);
        if (verb.empty())
            return;
        if (end == nullptr)
            return Answer("error: no end named '" + name + "'");
        std::size_t index = 0;
        if (verb == "drop" && (words >> index))
            end->dropAt = index;
        else if (verb == "corrupt" && (words >> index))
            end->corruptAt = index;
        else if (verb == "inject") {
            std::string hex;
            std::getline(words, hex);
            const auto bytes = GetByteArrForHexString(hex.substr(std::min(hex.size(), hex.find_first_not_of(' '))));
            if (!bytes)
                return Answer("error: not hex bytes: " + hex);
            Put(*bytes, *end, Clock::now());
        } else if (verb == "mute")
            end->muted = true;
        else if (verb == "unmute")
            end->muted = false;
        else if (verb == "unmute-mid")
            end->unmuteMid = true;
        else if (verb == "hold")
            end->held = true;
        else if (verb == "release") {
            end->held = false;
            Write(*end, end->heldBytes);
            end->heldBytes.clear();
        } else if (verb == "written")
            return Answer(name + " wrote " + std::to_string(end->written));
        else
            return Answer("error: unknown command '" + line + "'");
        Answer("ok");
    }

    static void Answer(const std::string& text) {
        std::cout << text << std::endl;
    }

    std::vector<End> m_ends;
    Clock::time_point m_lineFree{};
    bool m_input = true;
};

} // namespace

int main(int argc, char** argv) {
    std::string dir;
    std::vector<End> ends;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--dir" && i + 1 < argc) {
            dir = argv[++i];
        } else if (arg.empty() || arg[0] == '-' || arg.find('/') != std::string::npos) {
            std::cerr << "usage: mv61q-line-bench [--dir DIR] NAME...\n";
            return 2;
        } else {
            ends.push_back(End{});
            ends.back().name = arg;
        }
    }
    if (ends.size() < 2) {
        std::cerr << "mv61q-line-bench: a line needs at least two ends\n";
        return 2;
    }
    for (End& end : ends) {
        if (!OpenEnd(end, dir)) {
            std::cerr << "mv61q-line-bench: cannot make the end " << end.name << ": " << std::strerror(errno) << "\n";
            return 1;
        }
        std::cout << end.name << " " << end.path << "\n";
    }
    std::cout << "ready" << std::endl;
    struct sigaction action {};
    action.sa_handler = OnSignal;
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGINT, &action, nullptr);
    return Line(std::move(ends)).Run();
}
