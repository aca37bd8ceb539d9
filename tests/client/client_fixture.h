#pragma once

// Simulated modules and clients on them, for the end-to-end tests of the module client.

#include "blocking.h"
#include "line_test_support.h"
#include "make_transport.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace mv61q::testing {

// mv61q-sim with these options (it ends with the test process if that dies first). A simulator that
// does not start ends the test by an exception, after its failure has been recorded.
std::unique_ptr<sim::test::SimProcess> StartSim(std::vector<std::string> options);

// A client on a device path or URL, opened. Time-outs are generous (the machine may be busy): only
// tests of what happens without an answer make them short.
std::unique_ptr<client::ModuleClient> OpenClient(const std::string& where, LineCodes line = {},
                                                 std::chrono::milliseconds timeout = std::chrono::seconds{3},
                                                 int retries = 1);

// Reads the items, waiting for the answer.
client::Result<client::ModuleReading> ReadNow(client::ModuleClient& client, std::uint8_t station,
                                              std::vector<client::Item> items = {client::Item::All});

} // namespace mv61q::testing
