#include "program_copy.h"

#include <gtest/gtest.h>

#include <fstream>

#include <sys/stat.h>
#include <unistd.h>

namespace mv61q::testing {

namespace fs = std::filesystem;

ProgramCopy::ProgramCopy(const std::string& name)
    : m_dir(fs::temp_directory_path() / ("mv61q-" + name + "-" + std::to_string(::getpid()))),
      m_program(m_dir / "mv61q-cli") {
    fs::remove_all(m_dir);
    fs::create_directories(m_dir);
    fs::copy_file(MV61Q_CLI_EXECUTABLE, m_program);
}

ProgramCopy::~ProgramCopy() {
    std::error_code ignored;
    fs::remove_all(m_dir, ignored);
}

fs::path ProgramCopy::PluginPlace(const std::string& builtPlugin) const {
    return m_dir / fs::path(builtPlugin).filename();
}

const std::vector<NotAPlugin>& NotPlugins() {
    static const std::vector<NotAPlugin> cases{
        {"nothing", [](const fs::path&) {}, false},
        {"a text file", [](const fs::path& place) { std::ofstream(place) << "not a library\n"; }, true},
        {"a FIFO", [](const fs::path& place) { ASSERT_EQ(::mkfifo(place.c_str(), 0600), 0); }, false},
        {"a folder", [](const fs::path& place) { fs::create_directory(place); }, false},
    };
    return cases;
}

} // namespace mv61q::testing
