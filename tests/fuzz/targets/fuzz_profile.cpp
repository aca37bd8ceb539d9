// libFuzzer target for the profile file reader: any bytes as a profile file. A file is refused with a
// reason or read whole; what is read can be saved and read back to the same configuration, and every
// value is one the module can hold. Seeds in tests/fuzz/corpus/profile/.

#include "profile.h"

#include "values.h"

#include <cstdlib>

using namespace mv61q;
using namespace mv61q::client;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const ParsedProfile parsed = ParseProfile(QByteArray(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size)));
    if (!parsed.profile) {
        if (parsed.error.isEmpty())
            std::abort(); // a refusal always says why
        return 0;
    }
    const ModuleConfig& config = parsed.profile->config;
    for (std::uint16_t type : config.types)
        if (!TypeLetterOfCode(type))
            std::abort();
    if (!CheckSavable(config).isEmpty())
        std::abort(); // read from a file but not savable: the reader let a bad value through
    const ParsedProfile again = ParseProfile(ProfileJson(*parsed.profile));
    if (!again.profile || !(again.profile->config == config))
        std::abort();
    return 0;
}
