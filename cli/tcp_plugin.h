#pragma once

// mv61q-cli's TCP connections come from a plugin beside the program (mv61q_tcp_link, a library of its
// own build): QTcpSocket needs Qt Network, and the program loads it only when a command opens a TCP
// endpoint (rtu+tcp://, tcp://), so that a serial command starts with Qt Core and Qt Serial Port alone.
// The plugin has one C entry (TcpPluginEntry) that returns this table.

#include "tcp_link.h"

#include <cstddef>

namespace mv61q::cli {

// Raised whenever the table below, or tcp_link.h, changes.
inline constexpr int TcpPluginInterface = 1;

struct TcpPlugin {
    // The plugin's build: a plugin of another build is refused (the events are handed over as they lie
    // in memory).
    int interface = TcpPluginInterface;
    std::size_t eventsSize = sizeof(client::TcpLinkEvents);
    std::unique_ptr<client::TcpLink> (*make)(client::TcpLinkEvents events) = nullptr;
};

// The name of the plugin's entry: extern "C" const TcpPlugin* mv61q_tcp_link_plugin().
inline constexpr char TcpPluginEntry[] = "mv61q_tcp_link_plugin";

// The maker of the module client's TCP links for mv61q-cli: the first link it is asked for loads the
// plugin from where LoadPlugin (plugin_loader.h) looks, from the program's own folder; without one
// that works each link is refused with why.
client::TcpLinkMaker TcpLinksFromPlugin();

} // namespace mv61q::cli
