/*
 * Reads a line of control text and applies it to the thermal models of the chosen modules. Each
 * entry of the command table turns the words after its name into a set of channels and a function
 * that changes one channel. ApplyControl calls that function only after the whole line has been
 * understood, so a faulty line changes nothing. ControlLines cuts raw input into such lines and
 * keeps the unfinished rest between calls.
 */
#include "control.h"

#include "text_values.h"

#include <functional>
#include <sstream>
#include <utility>
#include <vector>

namespace mv61q::sim {

namespace {

using ChannelChange = std::function<void(ThermalModel&, int channel, SimTime now)>;

// One row of the command table. parse returns the change and fills in the channels it is for; the
// caller may use them only when a change came back.
struct Command {
    std::string_view name;
    std::string_view usage;
    // The change for the words after the command, or nothing when they do not fit.
    std::function<std::optional<ChannelChange>(const std::vector<std::string>&, Channels&)> parse;
};

// "CH|all VALUE" with VALUE a decimal in [min, max].
std::function<std::optional<ChannelChange>(const std::vector<std::string>&, Channels&)>
ChannelDecimal(double min, double max, std::function<void(ThermalModel&, int, double, SimTime)> set) {
    // Captures by value, because the returned function is kept in the table long after min, max
    // and set have gone out of scope.
    return [=](const std::vector<std::string>& words, Channels& channels) -> std::optional<ChannelChange> {
        const auto chosen = words.size() == 2 ? ParseChannels(words[0]) : std::nullopt;
        const auto value = words.size() == 2 ? ParseDecimal(words[1], min, max) : std::nullopt;
        if (!chosen || !value)
            return std::nullopt;
        channels = *chosen;
        return [=](ThermalModel& model, int channel, SimTime now) { set(model, channel, *value, now); };
    };
}

// "CH|all on|off".
std::function<std::optional<ChannelChange>(const std::vector<std::string>&, Channels&)>
ChannelSwitch(std::function<void(ThermalModel&, int, bool)> set) {
    return [=](const std::vector<std::string>& words, Channels& channels) -> std::optional<ChannelChange> {
        const auto chosen = words.size() == 2 ? ParseChannels(words[0]) : std::nullopt;
        // words[1] may be read here because chosen is empty unless there are exactly two words.
        if (!chosen || (words[1] != "on" && words[1] != "off"))
            return std::nullopt;
        channels = *chosen;
        const bool on = words[1] == "on";
        return [=](ThermalModel& model, int channel, SimTime) { set(model, channel, on); };
    };
}

const std::vector<Command>& Commands() {
    // Built once, on the first call. The names and usages are views of string literals, so they
    // stay valid for the whole run.
    static const std::vector<Command> commands{
        {"true", "true CH|all DEG",
         ChannelDecimal(MinTemperatureC, MaxTemperatureC,
                        [](ThermalModel& m, int ch, double v, SimTime now) { m.SetTrue(ch, v, now); })},
        {"hot", "hot CH|all DEG",
         ChannelDecimal(MinTemperatureC, MaxTemperatureC,
                        [](ThermalModel& m, int ch, double v, SimTime now) { m.SetHot(ch, v, now); })},
        {"bias", "bias CH|all DEG",
         ChannelDecimal(-1000.0, 1000.0, [](ThermalModel& m, int ch, double v, SimTime) { m.SetBias(ch, v); })},
        {"noise", "noise CH|all DEG",
         ChannelDecimal(0.0, 100.0, [](ThermalModel& m, int ch, double v, SimTime) { m.SetNoise(ch, v); })},
        {"open", "open CH|all on|off", ChannelSwitch([](ThermalModel& m, int ch, bool on) { m.SetOpen(ch, on); })},
        {"stuck", "stuck CH|all on|off", ChannelSwitch([](ThermalModel& m, int ch, bool on) { m.SetStuck(ch, on); })},
        {"reversed", "reversed CH|all on|off",
         ChannelSwitch([](ThermalModel& m, int ch, bool on) { m.SetReversed(ch, on); })},
        {"ramp", "ramp DEG_PER_MIN",
         [](const std::vector<std::string>& words, Channels& channels) -> std::optional<ChannelChange> {
             const auto rate = words.size() == 1 ? ParseDecimal(words[0], -1000.0, 1000.0) : std::nullopt;
             if (!rate)
                 return std::nullopt;
             // ApplyControl runs a change once per channel set here; one bit makes it run once per
             // module.
             channels = Channels{}.set(0); // the ramp is the module's: set once
             return [=](ThermalModel& model, int, SimTime now) { model.SetRamp(*rate, now); };
         }},
    };
    return commands;
}

} // namespace

ControlResult ApplyControl(std::string_view line, Engine& engine, SimTime now) {
    std::vector<std::string> words;
    std::istringstream split{std::string(line)};
    // Splits at white space, so extra blanks do not matter and a line of blanks alone is reported
    // as empty.
    for (std::string word; split >> word;)
        words.push_back(word);
    if (words.empty())
        return {false, "empty line"};

    std::vector<Module*> modules;
    if (words.size() >= 2 && words[0] == "station") {
        // A station that is no valid number matches no module and ends in the same message as an
        // absent one. Modules that share an address are all chosen.
        const auto station = ParseInteger(words[1], FirstStation, LastStation);
        for (Module& module : engine.modules())
            if (station && module.ActiveAddress() == *station)
                modules.push_back(&module);
        if (modules.empty())
            return {false, "no module at station " + words[1]};
        // Removes "station N", so that the rest reads like a line without it: "station 3 open 1
        // on" becomes "open 1 on".
        words.erase(words.begin(), words.begin() + 2);
    } else {
        for (Module& module : engine.modules())
            modules.push_back(&module);
    }
    if (words.empty())
        return {false, "a command must follow the station"};

    std::string usage;
    for (const Command& command : Commands()) {
        // Gathers the usages while searching; the list is complete only when no name matched,
        // which is when the last message needs it.
        usage += (usage.empty() ? "" : "; ") + std::string(command.usage);
        if (command.name != words[0])
            continue;
        Channels channels;
        const auto change = command.parse({words.begin() + 1, words.end()}, channels);
        if (!change)
            return {false, "'" + std::string(line) + "': use " + std::string(command.usage)};
        for (Module* module : modules)
            for (int channel = 0; channel < reg::Channels; ++channel)
                if (channels.test(static_cast<std::size_t>(channel)))
                    (*change)(module->thermal(), channel, now);
        return {true, std::string(line)};
    }
    return {false, "'" + std::string(line) + "' is no command; commands: " + usage + " (optionally after station N)"};
}

// Add may return several lines or none. After "ab", the piece "c\nd" completes "abc" and leaves
// "d" in pending_ for the next call.
std::vector<ControlLines::Line> ControlLines::Add(std::string_view bytes) {
    std::vector<Line> lines;
    for (;;) {
        const auto end = bytes.find('\n');
        if (!dropping_) {
            // Without a line break, end is npos and the whole remainder is taken.
            pending_.append(bytes.substr(0, end));
            if (pending_.size() > MaxLineBytes + 1) { // one more than a line has: its "\r"
                pending_.clear();
                dropping_ = true;
                lines.push_back({{}, true});
            }
        }
        if (end == std::string_view::npos)
            return lines;
        if (!dropping_)
            lines.push_back(Complete(std::exchange(pending_, {})));
        // The line break ends the overlong line as well, so the next line is read normally again.
        dropping_ = false;
        bytes.remove_prefix(end + 1);
    }
}

std::optional<ControlLines::Line> ControlLines::Finish() {
    // A line being dropped was already reported by Add, so nothing more is said about it here.
    if (dropping_ || pending_.empty())
        return std::nullopt;
    return Complete(std::exchange(pending_, {}));
}

ControlLines::Line ControlLines::Complete(std::string text) {
    if (!text.empty() && text.back() == '\r')
        text.pop_back();
    // Add lets 4097 bytes pass because the last may be "\r"; when it is not, the line is one byte
    // too long and is caught here.
    if (text.size() > MaxLineBytes)
        return {{}, true};
    return {std::move(text), false};
}

} // namespace mv61q::sim
