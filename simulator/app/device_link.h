#pragma once

// A symbolic link to the simulator's device at a path of the user's choice (for example a stable name
// for scripts), made at start and removed at exit.

#include <string>

namespace mv61q::sim {

// Makes `linkPath` point at `target`. An existing link is replaced only when it is a stale link into
// /dev/pts (a pseudo-terminal that is gone, left behind by an earlier run), and kept when it already points
// at `target`; anything else at that path (a file, a link to a serial adapter that is unplugged) is an
// error and left alone.
bool MakeDeviceLink(const std::string& linkPath, const std::string& target, std::string& error);
// Removes the link if it still points at `target`.
void RemoveDeviceLink(const std::string& linkPath, const std::string& target);

} // namespace mv61q::sim
