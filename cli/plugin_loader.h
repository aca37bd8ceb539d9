#pragma once

// mv61q-cli's plugins: libraries of its own build that it loads only for the commands that need them
// (the PDF writer, the TCP links), so that every other command starts without their Qt modules.

#include <QString>

#include <functional>

namespace mv61q::cli {

struct PluginFile {
    QString file;      // the library's file name ("mv61q_pdf_report.so")
    const char* entry; // its C entry, returning its table: extern "C" const Table* entry()
    QString what;      // for an error: "the PDF writer"
    // Whether the table is the one this program was built with (its interface number, sizes, members).
    std::function<bool(const void* table)> fits;
};

// The plugin's table, from the program's own folder (`programFolder`, where it is built and where the
// Windows package puts it) or from where the Linux install puts it relative to that folder; never from
// the current folder or a path given from outside, and only a regular file. Null with why ("... missing",
// "cannot be loaded: ...", "is not ... of this mv61q-cli") when there is none that works. Once loaded it
// stays for the process.
const void* LoadPlugin(const PluginFile& plugin, const QString& programFolder, QString& why);

} // namespace mv61q::cli
