#pragma once

// mv61q-cli copied alone into a throw-away folder, for the tests of its plugins: whatever the test puts
// where a plugin belongs is all the copy finds.

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace mv61q::testing {

class ProgramCopy {
public:
    explicit ProgramCopy(const std::string& name); // the folder: <temp>/mv61q-<name>-<pid>
    ~ProgramCopy();                                // removes it
    ProgramCopy(const ProgramCopy&) = delete;
    ProgramCopy& operator=(const ProgramCopy&) = delete;

    const std::filesystem::path& dir() const { return m_dir; }
    const std::string& program() const { return m_program; }
    // Where the copy looks first for the plugin built as `builtPlugin`: beside itself.
    std::filesystem::path PluginPlace(const std::string& builtPlugin) const;

private:
    std::filesystem::path m_dir;
    std::string m_program;
};

// What may lie where a plugin belongs and is none: nothing, a text file, a FIFO, a folder.
struct NotAPlugin {
    const char* what;
    std::function<void(const std::filesystem::path& place)> put;
    bool loaded; // tried as a library (a regular file); the others are passed over as missing
};
const std::vector<NotAPlugin>& NotPlugins();

} // namespace mv61q::testing
