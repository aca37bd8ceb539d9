#pragma once

// A module's configuration as a JSON file: thermocouple types, offsets, station address and line
// settings, with a format name and version. Reading checks every field before anything is used: a file
// of a newer version, a missing field or a value the module cannot take is refused as a whole, never
// half-read, and so is a file that names a field twice (which of the two would count is not for a
// reader to guess). Fields the reader does not know are ignored. Offsets are read as the register holds
// them; whether one may be written is for the writer to judge.
//
// {
//   "format": "mv61q-profile", "version": 1,
//   "saved": "2024-05-06T10:15:00+02:00", "source": {"port": "COM3", "station": 1, "id": 4660},
//   "types": ["K", "K", "J", "K", "K", "K", "K", "N"],
//   "offsets": [0, -1.5, 0, 0, 0, 0, 0, 12.7],
//   "station": 1, "baud": 9600, "parity": "none", "stop_bits": 1
// }

#include "module_data.h"

#include <QByteArray>
#include <QString>

#include <optional>
#include <vector>

namespace mv61q::client {

inline constexpr char ProfileFormat[] = "mv61q-profile";
inline constexpr int ProfileVersion = 1;
// The largest profile file read; a profile takes about 500 bytes.
inline constexpr qint64 MaxProfileBytes = 1 << 20;

struct Profile {
    ModuleConfig config;
    QString saved;       // ISO 8601 time it was saved (information only)
    QString sourcePort;  // where it was read from (information only)
    std::optional<std::uint16_t> sourceId;
};

// Why a file was refused, as a code that a window can say in its own language.
enum class ProfileProblem {
    None, NotJson, NoObject, WrongFormat, BadVersion, NewerVersion, Types, TypeLetter, Offsets, OffsetRange,
    OffsetStep, Station, Baud, Parity, StopBits, RepeatedField, NotAFile, Unreadable, TooLarge
};

struct ParsedProfile {
    std::optional<Profile> profile;
    QString error; // why the file was refused, in English
    ProfileProblem problem = ProfileProblem::None;
    long long item = 0; // what the problem names: the channel, the byte (NotJson), the version (NewerVersion)
    QString detail;     // ... in words: the field given twice, what the path is, why it cannot be read
};

ParsedProfile ParseProfile(const QByteArray& json);
// Reads and parses the file at `path`: a regular file only (a FIFO would wait for a writer, a device
// may have no end), at most MaxProfileBytes. The error does not repeat the path.
ParsedProfile ReadProfileFile(const QString& path);
// Why a configuration read from a module cannot be saved (a code no profile can hold); empty when it can.
QString CheckSavable(const ModuleConfig& config);
QByteArray ProfileJson(const Profile& profile);
// Why the offsets of `config` may not be written: the first outside the offset range (values.h),
// naming the range; empty when every one is within it.
QString CheckOffsetRange(const ModuleConfig& config);

// One field that differs between a profile and a module.
struct FieldDifference {
    QString field;   // "type 3", "offset 1", "station", "baud", "parity", "stop bits"
    QString wanted;  // as in the profile
    QString actual;  // as the module holds it
    bool lineField;  // station or line settings
};

std::vector<FieldDifference> CompareConfig(const ModuleConfig& wanted, const ModuleConfig& actual);
QString DescribeDifference(const FieldDifference& difference);

} // namespace mv61q::client
