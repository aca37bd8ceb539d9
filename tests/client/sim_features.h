#pragma once

// What the mv61q-sim of this build offers: the end-to-end tests of several modules on one line and of
// the simulator's TCP listeners skip, with a message, while it does not know the option.

#include <string>

namespace mv61q::testing {

// True when `mv61q-sim --help` lists the option (e.g. "--stations").
bool SimSupports(const std::string& option);

} // namespace mv61q::testing
