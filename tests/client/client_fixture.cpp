/*
 * Starts simulator processes, opens clients on them and turns callback reads into plain return
 * values. A test passes the simulator's device path to OpenClient and owns both objects, so it
 * decides when the process and the port go away. A simulator that does not start or an address
 * that does not parse ends the test by an exception.
 */
#include "client_fixture.h"

#include <stdexcept>

namespace mv61q::testing {

std::unique_ptr<sim::test::SimProcess> StartSim(std::vector<std::string> options) {
    options.push_back("--exit-with-parent");
    auto sim = std::make_unique<sim::test::SimProcess>(options);
    // The failure is already recorded; ending the test here keeps it from using a module that is not there.
    if (sim->devicePath().empty())
        throw std::runtime_error("mv61q-sim did not start");
    return sim;
}

std::unique_ptr<client::ModuleClient> OpenClient(const std::string& where, LineCodes line,
                                                 std::chrono::milliseconds timeout, int retries) {
    const client::ParsedEndpoint parsed = client::ParseEndpoint(where);
    EXPECT_TRUE(parsed.endpoint) << where << ": " << parsed.error;
    if (!parsed.endpoint)
        throw std::runtime_error("no client for " + where);
    client::ClientOptions options;
    options.timeouts.fixed = timeout;
    options.retries = retries;
    auto client = std::make_unique<client::ModuleClient>(client::MakeTransport(*parsed.endpoint, line), options);
    // A failed open is recorded as a test failure, but the client is still returned.
    const client::ClientError error = client::AwaitOpen(client->transport());
    EXPECT_FALSE(error) << where << ": " << error.message.toStdString();
    return client;
}

client::Result<client::ModuleReading> ReadNow(client::ModuleClient& client, std::uint8_t station,
                                              std::vector<client::Item> items) {
    // Await blocks until the callback has run, so capturing the arguments by reference is enough.
    return client::Await<client::ModuleReading>(
        [&](client::Callback<client::ModuleReading> done) { client.Read(station, items, done); });
}

} // namespace mv61q::testing
