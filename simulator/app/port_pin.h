#pragma once

// Pins a device path to a port number in the tool's per-user settings, so that the tool lists the
// simulator's line as COM<n>: section "Ports", key "COM<n>", value the path.

#include <string>

namespace mv61q::sim {

// Writes the pin. False with `error` set when the settings cannot be written.
bool PinPort(int number, const std::string& path, std::string& error);
// The path pinned as COM<number> now, empty when there is none.
std::string PinnedPath(int number);
// Removes the pin if it still holds `path` (another simulator may have taken the number since).
void UnpinPort(int number, const std::string& path);

} // namespace mv61q::sim
