#include "client_fixture.h"

namespace mv61q::testing {

std::unique_ptr<sim::test::SimProcess> StartSim(std::vector<std::string> options) {
    options.push_back("--exit-with-parent");
    return std::make_unique<sim::test::SimProcess>(options);
}

std::unique_ptr<client::ModuleClient> OpenClient(const std::string& where, LineCodes line,
                                                 std::chrono::milliseconds timeout, int retries) {
    const client::ParsedEndpoint parsed = client::ParseEndpoint(where);
    EXPECT_TRUE(parsed.endpoint) << where << ": " << parsed.error;
    if (!parsed.endpoint)
        return nullptr;
    client::ClientOptions options;
    options.timeouts.fixed = timeout;
    options.retries = retries;
    auto client = std::make_unique<client::ModuleClient>(client::MakeTransport(*parsed.endpoint, line), options);
    const client::ClientError error = client::AwaitOpen(client->transport());
    EXPECT_FALSE(error) << where << ": " << error.message.toStdString();
    return client;
}

client::Result<client::ModuleReading> ReadNow(client::ModuleClient& client, std::uint8_t station,
                                              std::vector<client::Item> items) {
    return client::Await<client::ModuleReading>(
        [&](client::Callback<client::ModuleReading> done) { client.Read(station, items, done); });
}

} // namespace mv61q::testing
