/*
 * Turns the command line into simulator settings, driven by a table that gives each option its
 * name, value name, range text and setter. ParseOptions walks the arguments in order, finds the
 * table row and lets its setter parse and store the value, then judges combinations once
 * everything is read. The first problem ends the parse with a message and no options. ModuleSetups
 * works on the finished options and spreads the one module description over the listed stations,
 * giving each its own address, seed and temperatures. The help text is written by hand apart from
 * the baud codes.
 */
#include "options.h"

#include "line_codes.h"
#include "registers.h"
#include "text_values.h"

#include <algorithm>
#include <array>
#include <functional>
#include <random>
#include <set>
#include <string_view>

namespace mv61q::sim {

namespace {

using Setter = std::function<bool(Options&, std::string_view)>; // false: the value is not acceptable

// The three texts are views, so they must refer to characters that outlive the table, as string
// literals do. ParseOptions tells a flag from an option with a value by `valueName`, and builds
// its message from `range`: "--pin: '0' is not 1..100". The range checks nothing itself, so a new
// limit has to be entered both there and in the setter.
struct OptionRule {
    std::string_view name;
    std::string_view valueName; // empty: a flag without value
    std::string_view range;     // what the error message says is acceptable
    Setter set;
};

// An option whose value is an integer in [min, max] stored through `store`.
template <typename Store> Setter Integer(long long min, long long max, Store store) {
    // The limits and `store` are captured by copy because the setter stays in the table long after
    // this call has returned. For a refused text `store` is not run, so the option keeps the value
    // it had.
    return [=](Options& options, std::string_view text) {
        const auto value = ParseInteger(text, min, max);
        if (value)
            store(options, *value);
        return value.has_value();
    };
}

Setter Flag(std::function<void(Options&)> set) {
    // The text is ignored: ParseOptions refuses an inline value for a flag and passes an empty
    // one, so a flag cannot fail.
    return [set](Options& options, std::string_view) {
        set(options);
        return true;
    };
}

Setter Text(std::function<void(Options&, std::string_view)> set) {
    return [set](Options& options, std::string_view text) {
        // ParseOptions does pass empty values on: `--link=` has an inline value of length zero,
        // which is not the same as having none. Refusing it here matters because the later checks
        // take an empty device or link to mean that the option was not given.
        if (text.empty())
            return false;
        set(options, text);
        return true;
    };
}

// The conversion to SimTime is implicit, which std::chrono allows for whole-number durations only
// when no precision can be lost.
SimTime Millis(long long ms) {
    return std::chrono::milliseconds{ms};
}

// "CH=DEG" applied to each channel meant; CH may be "all".
Setter PerChannel(double min, double max, std::function<void(Options&, ChannelSetup&, double)> set) {
    return [=](Options& options, std::string_view text) {
        const auto parsed = ParseChannelValue(text, min, max);
        if (!parsed)
            return false;
        // Channels not named keep what they have, so the option can be repeated and the later one
        // wins: `--hot all=20 --hot 3=100` ends with channel 3 at 100 and the others at 20, while
        // the opposite order leaves all of them at 20.
        for (std::size_t i = 0; i < reg::Channels; ++i)
            if (parsed->channels.test(i))
                set(options, options.module.thermal.channels[i], parsed->value);
        return true;
    };
}

// "CH" (or "all"): a fault of the channels meant.
Setter ChannelFlag(bool ChannelSetup::*flag) {
    return [=](Options& options, std::string_view text) {
        const auto channels = ParseChannels(text);
        if (!channels)
            return false;
        // The member pointer selects which fault is set, so open, stuck and reversed share this
        // loop. It only raises the flag: `--stuck 2 --stuck 5` leaves both channels stuck, and no
        // value of the option clears one again.
        for (std::size_t i = 0; i < reg::Channels; ++i)
            if (channels->test(i))
                options.module.thermal.channels[i].*flag = true;
        return true;
    };
}

// "DEG" for every channel, or "CH=DEG".
bool SetNoise(Options& options, std::string_view text) {
    // The form with a channel is tried first. A plain number is then brought into the same shape
    // with every channel bit set, so that one loop serves both: `3=0.5` touches channel 3 alone,
    // `0.5` touches all of them.
    auto parsed = ParseChannelValue(text, 0.0, 100.0);
    if (!parsed) {
        const auto all = ParseDecimal(text, 0.0, 100.0);
        if (!all)
            return false;
        parsed = ChannelValue{Channels{}.set(), *all};
    }
    for (std::size_t i = 0; i < reg::Channels; ++i) {
        if (parsed->channels.test(i)) {
            options.module.thermal.channels[i].noiseC = parsed->value;
            // Remembered per channel for --steady, which silences only the channels not set here.
            // The stored value could not tell this, since a typed 0.1 looks the same as the
            // default of 0.1.
            options.given.noise.set(i);
        }
    }
    return true;
}

// An option whose value is a decimal number in [min, max] stored through `store`.
template <typename Store> Setter Decimal(double min, double max, Store store) {
    return [=](Options& options, std::string_view text) {
        const auto value = ParseDecimal(text, min, max);
        // As in Integer, a refused text leaves the options as they were. The number is handed on
        // as a double, and any change of unit is the business of `store`.
        if (value)
            store(options, *value);
        return value.has_value();
    };
}

// "1,5,9-12": stations 1..247 in the order given, each once.
bool SetStations(Options& options, std::string_view text) {
    // Collected apart from the options and moved in at the end, so a refused list changes nothing
    // and a second --stations replaces the first list instead of adding to it.
    std::vector<std::uint16_t> stations;
    while (!text.empty()) {
        const auto comma = text.find(',');
        const std::string_view item = text.substr(0, comma);
        text = comma == std::string_view::npos ? std::string_view{} : text.substr(comma + 1);
        // Has to be caught here: once the comma of `1,5,` is cut off, nothing is left to read and
        // the loop would end just as it does for `1,5`.
        if (comma != std::string_view::npos && text.empty())
            return false; // a trailing comma
        const auto dash = item.find('-');
        const auto first = ParseInteger(item.substr(0, dash), FirstStation, LastStation);
        // Without a dash `find` gives npos, `substr(0, npos)` is the whole item, and `5` is
        // treated as the range 5 to 5. `9-12` gives 9 and 12, and `12-9` is refused by the order
        // check that follows.
        const auto last = dash == std::string_view::npos ? first : ParseInteger(item.substr(dash + 1), FirstStation, LastStation);
        if (!first || !last || *last < *first)
            return false;
        for (long long station = *first; station <= *last; ++station) {
            // Overlapping ranges are caught as well as plain repeats: `1-3,2` fails at the second
            // 2. Two modules with one address would both answer the same request. The check also
            // bounds the list by the number of valid stations.
            if (std::find(stations.begin(), stations.end(), station) != stations.end())
                return false;
            stations.push_back(static_cast<std::uint16_t>(station));
        }
    }
    // Reached with an empty list only when the text itself was empty, because an item either adds
    // a station or fails. ParseOptions and ModuleSetups both read an empty list as "one module at
    // the --address station".
    if (stations.empty())
        return false;
    options.stations = std::move(stations);
    return true;
}

// "drop,late,crc" or "all": the kinds of fault drawn at random.
bool SetFaultKinds(Options& options, std::string_view text) {
    std::uint32_t kinds = 0;
    while (!text.empty()) {
        const auto comma = text.find(',');
        const std::string_view item = text.substr(0, comma);
        text = comma == std::string_view::npos ? std::string_view{} : text.substr(comma + 1);
        if (item == "all") {
            // One bit for each kind, from bit 0 up. Shifting 1 by the number of kinds and taking 1
            // away sets exactly that many low bits: three kinds would give 8 - 1 = 7. The loop
            // goes on, so names after `all` are still checked.
            kinds |= (1u << FaultKinds) - 1;
            continue;
        }
        const auto known = std::find(FaultKindNames.begin(), FaultKindNames.end(), item);
        if (known == FaultKindNames.end())
            return false;
        // The position in FaultKindNames is the bit number: the first name sets 1, the third sets
        // 4. The order of that table therefore has to agree with the code that reads the mask.
        // Naming a kind twice sets the same bit again and changes nothing.
        kinds |= 1u << static_cast<std::size_t>(known - FaultKindNames.begin());
    }
    // Only an empty text gets here with no bit set. ParseOptions relies on this, as it takes a
    // mask of 0 to mean that --faults was not given.
    if (kinds == 0)
        return false;
    options.faults.random.kinds = kinds;
    return true;
}

// Built on the first call and kept until the program ends; as the vector is const, the pointers
// that FindRule hands out stay valid. Names must be unique because FindRule stops at the first
// match. The narrowing casts in the setters lose nothing because the range is checked before they
// run: 247 fits 16 bits and 255 fits 8. A new row needs its limits in the setter, the same limits
// as text, and a line in HelpText.
const std::vector<OptionRule>& Rules() {
    static const std::vector<OptionRule> rules{
        {"--help", "", "", Flag([](Options& o) { o.help = true; })},
        {"--device", "PATH", "a path", Text([](Options& o, std::string_view t) { o.device = t; })},
        {"--link", "PATH", "a path", Text([](Options& o, std::string_view t) { o.link = t; })},
        {"--pin", "N", "1..100",
         Integer(1, 100, [](Options& o, long long v) { o.pin = static_cast<int>(v); })},
        {"--replace-pin", "", "", Flag([](Options& o) { o.replacePin = true; })},
        {"--exit-with-parent", "", "", Flag([](Options& o) { o.exitWithParent = true; })},
        {"--tcp", "PORT", "0..65535", Integer(0, 65535, [](Options& o, long long v) { o.tcpPort = static_cast<int>(v); })},
        {"--modbus-tcp", "PORT", "0..65535",
         Integer(0, 65535, [](Options& o, long long v) { o.modbusTcpPort = static_cast<int>(v); })},
        {"--stations", "LIST", "a list of stations 1..247 such as 1,5,9-12, each once", SetStations},
        {"--address", "N", "1..247",
         Integer(1, 247, [](Options& o, long long v) { o.module.address = static_cast<std::uint16_t>(v); })},
        {"--baud-code", "N", "2..11",
         Integer(2, 11, [](Options& o, long long v) { o.module.line.baud = static_cast<std::uint16_t>(v); })},
        {"--stop-bits", "N", "0..2",
         Integer(0, 2,
                 [](Options& o, long long v) { o.module.line.stopBits = static_cast<std::uint16_t>(v); })},
        {"--parity", "N", "0..2",
         Integer(0, 2,
                 [](Options& o, long long v) { o.module.line.parity = static_cast<std::uint16_t>(v); })},
        {"--id", "N", "0..65535",
         Integer(0, 65535, [](Options& o, long long v) { o.module.id = static_cast<std::uint16_t>(v); })},
        {"--open-channel", "CH", "a channel 1..8 or all", ChannelFlag(&ChannelSetup::open)},
        {"--hot", "CH=DEG", "a channel 1..8 or all and degrees -270..1820",
         PerChannel(MinTemperatureC, MaxTemperatureC, [](Options&, ChannelSetup& c, double v) { c.startC = v; })},
        {"--true", "CH=DEG", "a channel 1..8 or all and degrees -270..1820",
         PerChannel(MinTemperatureC, MaxTemperatureC, [](Options&, ChannelSetup& c, double v) { c.trueC = v; })},
        {"--time-constant", "SECONDS", "0..86400 seconds", Decimal(0.0, 86400.0, [](Options& o, double v) {
             // Seconds become ticks at a million to the second, and the cast cuts off what is
             // left: 2.5 gives 2500000. The largest value, 86400, gives 86400000000, which would
             // not fit a 32-bit count.
             o.module.thermal.timeConstant = SimTime{static_cast<SimTime::rep>(v * 1e6)};
         })},
        {"--ramp", "DEG_PER_MIN", "-1000..1000 degrees per minute",
         Decimal(-1000.0, 1000.0, [](Options& o, double v) { o.module.thermal.rampCPerMinute = v; })},
        {"--bias", "CH=DEG", "a channel 1..8 or all and degrees -1000..1000",
         PerChannel(-1000.0, 1000.0, [](Options&, ChannelSetup& c, double v) { c.biasC = v; })},
        {"--noise", "DEG", "degrees 0..100, or a channel 1..8 or all and degrees (CH=DEG)", SetNoise},
        {"--wander", "DEG", "degrees 0..100", Decimal(0.0, 100.0, [](Options& o, double v) {
             o.module.thermal.wanderC = v;
             // Lets an explicit --wander hold against --steady, wherever the two stand on the
             // command line.
             o.given.wander = true;
         })},
        {"--stuck", "CH", "a channel 1..8 or all", ChannelFlag(&ChannelSetup::stuck)},
        {"--reversed", "CH", "a channel 1..8 or all", ChannelFlag(&ChannelSetup::reversed)},
        {"--steady", "", "", Flag([](Options& o) { o.steady = true; })},
        {"--control", "", "", Flag([](Options& o) { o.control = true; })},
        {"--seed", "N", "0..4294967295",
         Integer(0, 4294967295LL, [](Options& o, long long v) { o.seed = static_cast<std::uint32_t>(v); })},
        {"--power-up-at-start", "", "", Flag([](Options& o) { o.module.powerUpAtStart = true; })},
        {"--reset-window", "MS", "1..600000",
         Integer(1, 600000, [](Options& o, long long v) { o.module.resetWindow = Millis(v); })},
        {"--restart-time", "MS", "0..60000",
         Integer(0, 60000, [](Options& o, long long v) { o.module.restartSilence = Millis(v); })},
        {"--pace", "", "", Flag([](Options& o) { o.faults.pace = true; })},
        {"--turnaround", "MS", "0..10000",
         Integer(0, 10000, [](Options& o, long long v) { o.faults.turnaround = Millis(v); })},
        {"--drop-every", "N", "1..1000000",
         Integer(1, 1000000, [](Options& o, long long v) { o.faults.dropEvery = static_cast<int>(v); })},
        {"--bad-crc", "", "", Flag([](Options& o) { o.faults.badCrc = true; })},
        {"--split", "BYTES", "1..256",
         Integer(1, 256, [](Options& o, long long v) { o.faults.splitBytes = static_cast<std::size_t>(v); })},
        {"--split-gap", "MS", "0..10000",
         Integer(0, 10000, [](Options& o, long long v) { o.faults.splitGap = Millis(v); })},
        {"--delay", "MS", "0..60000",
         Integer(0, 60000, [](Options& o, long long v) { o.faults.delay = Millis(v); })},
        {"--stray", "N", "1..256",
         Integer(1, 256, [](Options& o, long long v) { o.faults.strayBytes = static_cast<std::size_t>(v); })},
        {"--answer-as", "ADDR", "0..255",
         Integer(0, 255, [](Options& o, long long v) { o.faults.answerAs = static_cast<std::uint8_t>(v); })},
        {"--exception", "CODE", "1..255",
         Integer(1, 255,
                 [](Options& o, long long v) { o.faults.exceptionCode = static_cast<std::uint8_t>(v); })},
        {"--noise-on-mismatch", "", "", Flag([](Options& o) { o.faults.noiseOnMismatch = true; })},
        {"--faults", "KINDS", "a list of drop, split, late, crc, garbage, station, exception, or all", SetFaultKinds},
        {"--fault-rate", "PERCENT", "0..100 percent",
         Decimal(0.0, 100.0, [](Options& o, double v) { o.faults.random.percent = v; })},
        {"--late-by", "MS", "1..60000",
         Integer(1, 60000, [](Options& o, long long v) { o.faults.random.lateDelay = Millis(v); })},
        {"--silent-after-writes", "N", "1..1000000",
         Integer(1, 1000000, [](Options& o, long long v) { o.faults.silentAfterWrites = v; })},
    };
    return rules;
}

// Only the full name matches, so abbreviations count as unknown. The result is null for an unknown
// name, and the caller must check it before use.
const OptionRule* FindRule(std::string_view name) {
    for (const auto& rule : Rules())
        if (rule.name == name)
            return &rule;
    return nullptr;
}

} // namespace

// Options take effect from left to right, so a repeated one normally overrides the earlier. --help
// merely sets a flag: the remaining arguments are still parsed, and a mistake among them comes
// back as an error in place of the options.
ParsedOptions ParseOptions(const std::vector<std::string>& args) {
    Options options;
    // The address has a default, so its value cannot show whether --address was typed. This is
    // what lets the check against --stations refuse even `--address 1`.
    bool addressGiven = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        std::string_view arg = args[i];
        if (arg == "-h")
            arg = "--help";
        // Being optional keeps `--pace=` apart from `--pace`: the first has an inline value,
        // though an empty one, and is refused for a flag.
        std::optional<std::string_view> inlineValue;
        // Only the first equals sign splits, so `--hot=3=100` becomes the option `--hot` with the
        // value `3=100`. An argument without the two dashes stays whole and is looked up as it is.
        if (const auto equals = arg.find('='); arg.starts_with("--") && equals != std::string_view::npos) {
            inlineValue = arg.substr(equals + 1);
            arg = arg.substr(0, equals);
        }
        const OptionRule* rule = FindRule(arg);
        if (!rule)
            return {std::nullopt, "unknown option '" + std::string(args[i]) + "' (see --help)"};
        addressGiven = addressGiven || rule->name == "--address";
        std::string_view value;
        if (rule->valueName.empty()) {
            if (inlineValue)
                return {std::nullopt, std::string(rule->name) + " takes no value"};
        } else if (inlineValue) {
            value = *inlineValue;
        } else if (i + 1 < args.size()) {
            // The next argument is taken as it stands, even when it starts with a dash, which is
            // what makes `--ramp -5` possible. Advancing `i` keeps the loop from reading the value
            // as an option of its own.
            value = args[++i];
        } else {
            return {std::nullopt, std::string(rule->name) + " needs a value " + std::string(rule->valueName)};
        }
        if (!rule->set(options, value))
            return {std::nullopt, std::string(rule->name) + ": '" + std::string(value) + "' is not " +
                                      std::string(rule->range)};
    }
    // Combinations are judged after the loop so that the order of the options plays no part:
    // `--replace-pin --pin 5` is as good as the other way round.
    const bool overTcp = options.tcpPort || options.modbusTcpPort;
    if (options.tcpPort && options.modbusTcpPort)
        return {std::nullopt, "--tcp and --modbus-tcp: choose one"};
    if (options.replacePin && !options.pin)
        return {std::nullopt, "--replace-pin goes with --pin"};
    if (overTcp && (!options.device.empty() || options.pin || !options.link.empty()))
        return {std::nullopt, "--device, --pin and --link are for a serial line, not for --tcp or --modbus-tcp"};
    if ((!options.device.empty() || overTcp) && options.faults.noiseOnMismatch)
        return {std::nullopt,
                "--noise-on-mismatch needs the pseudo-terminal: a serial device or TCP does not show the "
                "master's line settings"};
    // Compares "some kind chosen" with "a chance above zero" and refuses when they differ.
    // --faults without a rate, or with a rate of 0, is an error, while `--fault-rate 0` alone
    // passes because it asks for nothing.
    if ((options.faults.random.kinds != 0) != (options.faults.random.percent > 0.0))
        return {std::nullopt, "--faults and --fault-rate go together"};
    if (!options.stations.empty() && addressGiven)
        return {std::nullopt, "--address and --stations: choose one"};
    // Applied last, when it is known what else was given. With `--steady --noise 3=0.5`, channel 3
    // keeps its 0.5, the other channels get 0 and the wander is 0.
    if (options.steady) {
        if (!options.given.wander)
            options.module.thermal.wanderC = 0.0;
        for (std::size_t i = 0; i < reg::Channels; ++i)
            if (!options.given.noise.test(i))
                options.module.thermal.channels[i].noiseC = 0.0;
    }
    return {options, {}};
}

// " 2 1200, 3 2400, ..." wrapped to the help's columns, from the module's rate table.
std::string BaudCodeList() {
    // `text` gathers the finished rows and `line` the one being filled, so that the width can be
    // measured on the current row alone.
    std::string text;
    std::string line;
    for (std::size_t code = 0; code < BaudRateByCode.size(); ++code) {
        // A rate of 0 in the table marks a code without a rate; the closing words of the list
        // cover these.
        if (BaudRateByCode[code] == 0)
            continue;
        const std::string item = " " + std::to_string(code) + " " + std::to_string(BaudRateByCode[code]) + ",";
        // Measured before the item is added, so an item is never split and a row holds at most 80
        // characters. The 23 spaces of indentation and the item's own leading space bring the next
        // row to column 24, counted from 0, where the help's other descriptions start.
        if (line.size() + item.size() > 80) { // the help's lines end before column 105
            text += line + "\n" + std::string(23, ' ');
            line.clear();
        }
        line += item;
    }
    text += line;
    // Turns the comma after the last item into the space before the closing words. This needs at
    // least one rate in the table, since `back()` on an empty string is undefined.
    text.back() = ' ';
    return text + "(the others are not supported)";
}

// Gives the names in table order. The short form `-h` is not among them, because ParseOptions
// rewrites it to `--help` and it has no row.
std::vector<std::string> OptionNames() {
    std::vector<std::string> names;
    for (const auto& rule : Rules())
        names.emplace_back(rule.name);
    return names;
}

// Expects options that ParseOptions has accepted. The seed is a parameter of its own, and neither
// `options.seed` nor the seed inside `options.module` is used here. The result has one setup per
// station, in the order of the list.
std::vector<ModuleSetup> ModuleSetups(const Options& options, std::uint32_t seed) {
    const std::vector<std::uint16_t> stations =
        options.stations.empty() ? std::vector<std::uint16_t>{options.module.address} : options.stations;
    std::vector<ModuleSetup> setups;
    std::set<std::uint16_t> ids; // taken on this bus
    for (std::size_t n = 0; n < stations.size(); ++n) {
        // A fresh copy for each station, so the temperature shifts made further down do not add up
        // from one module to the next.
        ModuleSetup setup = options.module;
        setup.address = stations[n];
        // The first module keeps the seed as given. The unsigned sum wraps at 32 bits, and because
        // the multiplier is odd, different positions in the list get different seeds, so the
        // modules do not wander and flicker in step.
        setup.seed = seed + static_cast<std::uint32_t>(n) * 0x9E3779B9U;
        if (options.module.id) {
            // Counts up from the given ID and wraps at 16 bits: with `--id 65535` the second
            // module gets 0. As the list is far shorter than 65536, the IDs stay distinct.
            setup.id = static_cast<std::uint16_t>(*options.module.id + n);
        } else if (stations.size() > 1) {
            // Drawn from the module's seed as a module alone draws it, again while another module has it.
            std::mt19937 random(setup.seed);
            // `insert` reports false for an ID already taken, and the same generator then moves on
            // to its next number. Since no station can be listed twice, there are at most 247 IDs
            // to find among 65536, so free ones remain. A single module skips this and leaves its
            // ID unset, to be drawn later from its seed.
            std::uint16_t id = 0;
            do
                id = static_cast<std::uint16_t>(random() & 0xFFFF);
            while (!ids.insert(id).second);
            setup.id = id;
        }
        // Shifts by position in the list, not by station number, and leaves the first module as
        // set. With the 10 degrees named in the help, a channel set to 60 starts at 80 on the
        // third module.
        for (ChannelSetup& channel : setup.thermal.channels) {
            channel.startC += StationSpreadC * static_cast<double>(n);
            if (channel.trueC)
                *channel.trueC += StationSpreadC * static_cast<double>(n);
        }
        setups.push_back(setup);
    }
    return setups;
}

// The raw literals go out exactly as typed, spaces and line breaks included, so the layout here is
// the layout on the screen. The std::string from BaudCodeList in the middle is what makes `+` join
// the pieces. Ranges and defaults are repeated by hand, so a change in the table or in a default
// needs the same change here.
std::string HelpText() {
    return R"(Usage: mv61q-sim [options]

A simulated MV61Q eight-channel thermocouple transmitter: a Modbus RTU slave for functions 03, 06 and 16
over the module's registers, or several of them on one line. By default it creates a pseudo-terminal and
prints the device path that a master opens as the first line on standard output (with --tcp or
--modbus-tcp the URL a master connects to). Every frame received and sent is logged on standard error with
a millisecond timestamp. SIGINT, SIGTERM and every other signal that would end it (SIGHUP, SIGQUIT,
SIGPIPE, SIGALRM, SIGUSR2, ...) end it cleanly: it removes the link and the pin it made (and puts back a
pin it replaced). SIGUSR1 cycles the modules' power (silent for the restart time, then the reset window is
open).

The line:
  --pin N               pin the device as port COM<N> (1..100) for the tool: key "COM<N>" in section
                        "Ports" of the tool's per-user settings (mv61q/mv61q.conf in $XDG_CONFIG_HOME
                        or ~/.config); the value is the --link path if given, else the device path. A
                        number pinned to another device is refused (the message names it), and so is a
                        settings file with lines that writing it again would lose (comments, lines
                        without '='): it is left exactly as it is
  --replace-pin         with --pin: take the number over from the device it is pinned to, and give it
                        back when the simulator ends (unless it named a pseudo-terminal that has gone
                        meanwhile: another simulator that has ended)
  --link PATH           make a symbolic link at PATH to the device; an existing link is replaced only
                        when it is a stale link into /dev/pts (or already points at the device)
  --device PATH         serve an existing serial device (e.g. /dev/ttyUSB0 of an RS-485 adapter) instead
                        of a pseudo-terminal; it is set to the module's line settings
  --tcp PORT            no serial line: RTU frames over TCP, as a serial device server in transparent
                        mode carries them, on 127.0.0.1:PORT (0: a free port); prints
                        rtu+tcp://127.0.0.1:PORT first. Requests are framed by their length, line
                        settings are not judged; one master at a time
  --modbus-tcp PORT     the same with Modbus TCP (MBAP frames, the unit id as station); prints
                        tcp://127.0.0.1:PORT first. An answer with a bad CRC (--bad-crc) is not passed on
  --exit-with-parent    end (cleanly) when the process that started the simulator ends

The module (codes as in its registers):
  --address N           station address, 1..247 (default 1)
  --stations LIST       several modules on the line instead, e.g. 1,5,9-12 (each 1..247, once), each
                        with its own registers, line settings and restarts; module n of the list reads
                        the temperatures set plus (n-1) x 10 degrees; the other options apply to each
  --baud-code N         baud-rate code 0x001F (default 5), code and rate:
                       )" + BaudCodeList() + R"(
  --parity N            parity code 0x0023: 0 none (default), 1 odd, 2 even
  --stop-bits N         stop-bits code 0x0022: 0 one (default), 1 one and a half, 2 two
  --id N                module ID 0..65535 (default: random at each start, a different one for each
                        module of --stations); with --stations the first module's, the next ones N+1,
                        N+2, ...
  --seed N              seed of the random ID, wander and noise (default: random)
  --power-up-at-start   the start counts as power-up: the communication reset is accepted at once
  --reset-window MS     how long after power-up the communication reset is accepted (default 2000)
  --restart-time MS     how long the module stays silent while it restarts (default 1000)

The thermocouples (all type K, as the module's type registers are at start; CH is a channel 1..8 or all;
options that name a channel may be repeated):
  --hot CH=DEG          hot-junction temperature at start in degrees Celsius (defaults 25, 60, 100, 150,
                        200, 250, 300, 350)
  --true CH=DEG         the true temperature the hot junction moves to (default: where it starts) ...
  --time-constant S     ... following it with this time constant in seconds (default 20; 0: at once)
  --ramp DEG_PER_MIN    every true temperature changes at this rate from the start (negative: falls)
  --bias CH=DEG         the sensor's error: it measures DEG above its hot junction (for calibration)
  --noise DEG           standard deviation of the noise on every reading (default 0.1) ...
  --noise CH=DEG        ... or on one channel's readings
  --wander DEG          each channel wanders slowly at random within +-DEG, the module's own
                        temperature within a third of it (default 3; 0: no wander)
  --open-channel CH     an open thermocouple: the channel reads -2048
  --stuck CH            a stuck sensor: the channel keeps the first value it reads
  --reversed CH         a thermocouple wired with its polarity swapped: it reads as far below the cold
                        junction (the module, 25 degrees) as it is above, and moves opposite to the
                        temperature
  --steady              no wander and no noise (unless --wander or --noise say otherwise): the readings
                        are exactly the set temperatures
  --control             read control lines on standard input while running, one command a line, each
                        logged; "station N" before a command changes that module alone:
                          true CH|all DEG, hot CH|all DEG, bias CH|all DEG, noise CH|all DEG,
                          ramp DEG_PER_MIN, open|stuck|reversed CH|all on|off
                        e.g. "true 3 100.5"
The module applies each channel's offset register (tenths of a degree) to what the channel measures.

Timing on the line:
  --pace                send answers one character time per byte, as the wire at the module's speed
  --turnaround MS       the module's time between the end of a request and its answer (default 0)

Faults, each applied to every answer:
  --drop-every N        send no answer to every Nth request answered
  --bad-crc             corrupt the CRC of every answer
  --split BYTES         send answers in bursts of BYTES bytes ...
  --split-gap MS        ... with MS of silence between bursts (default 60)
  --delay MS            wait MS more before every answer
  --stray N             send N random bytes right after every answer
  --answer-as ADDR      answer with station address ADDR (0..255) in the frame
  --exception CODE      answer every request for this module with exception CODE (1..255)
  --noise-on-mismatch   when the master's speed or stop bits differ from the module's, answer with a
                        few random bytes instead of nothing (pseudo-terminal only)
  --silent-after-writes N  after N writes answered, answer nothing more until the power is cycled
                        (kill -USR1); the writes after the cycle are answered

Faults at random, for a soak (drawn from --seed, at most one per answer, each logged):
  --faults KINDS        the kinds to draw, a list of: drop (no answer), split (bursts 60 ms apart
                        unless --split-gap), late (after --late-by), crc (a wrong CRC), garbage (random
                        bytes before and after the frame), station (another station's address),
                        exception (exception 06, busy; the request is not carried out), or all ...
  --fault-rate PERCENT  ... each answer gets one with this chance (0..100)
  --late-by MS          how much later a late answer comes (default 1500)
When it ends the simulator logs how many faults of each kind it injected ("faults injected: ...").

  -h, --help            show this text

Register writes refused with exception 03: station address 0 or above 247, baud-rate code 0, 1 or above 11,
stop-bits or parity code above 2, type above 7, a restart without the restart code, a communication reset
without its code or outside the reset window. New station address and line settings take effect at the
next restart. Over a pseudo-terminal the simulator sees the speed and stop bits that the master set, not
its parity: a master at another speed or with other stop bits gets no answer, except that during the reset
window a master at 9600 baud and one stop bit gets through with the communication reset (the module listens
for it at its factory settings). 43000 and 56000 baud and 1.5 stop bits are stored; a master reaches the
module at 43000 or 56000 only if it can set that rate, and never at 1.5 stop bits.

Example: a module on a virtual port pinned as COM5 for the tool
  mv61q-sim --pin 5 --link /tmp/mv61q-com5
)";
}

} // namespace mv61q::sim
