/*
 * Hands the module client a link maker that loads the TCP plugin on its first call and makes links
 * through that plugin's table.
 */
#include "plugin_loader.h"
#include "tcp_plugin.h"

#include <QCoreApplication>

namespace mv61q::cli {

namespace {

const TcpPlugin* LoadTcpPlugin(QString& why) {
    const PluginFile file{QStringLiteral(MV61Q_TCP_PLUGIN_FILE), TcpPluginEntry,
                          QStringLiteral("the TCP link"), [](const void* table) {
                              const auto* plugin = static_cast<const TcpPlugin*>(table);
                              return plugin->interface == TcpPluginInterface &&
                                     plugin->eventsSize == sizeof(client::TcpLinkEvents) && plugin->make;
                          }};
    // Qt knows this folder only once a QCoreApplication exists, so the first link must be asked
    // for after that.
    return static_cast<const TcpPlugin*>(LoadPlugin(file, QCoreApplication::applicationDirPath(), why));
}

} // namespace

client::TcpLinkMaker TcpLinksFromPlugin() {
    return [](client::TcpLinkEvents events, QString& whyNot) -> std::unique_ptr<client::TcpLink> {
        // Loaded once, or refused once, for the process.
        static QString why;
        // Initialising plugin fills why, so why is declared first; after a refusal, later calls
        // skip the load and report the kept reason.
        static const TcpPlugin* const plugin = LoadTcpPlugin(why);
        if (plugin == nullptr) {
            whyNot = why;
            return nullptr;
        }
        return plugin->make(std::move(events));
    };
}

} // namespace mv61q::cli
