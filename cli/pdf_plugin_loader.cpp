/*
 * Describes the PDF plugin to the shared LoadPlugin and casts the untyped table it returns, null
 * on failure, back to PdfPlugin.
 */
#include "pdf_plugin.h"
#include "plugin_loader.h"

namespace mv61q::cli {

const PdfPlugin* LoadPdfPlugin(const QString& programFolder, QString& why) {
    const PluginFile file{QStringLiteral(MV61Q_PDF_PLUGIN_FILE), PdfPluginEntry,
                          QStringLiteral("the PDF writer"), [](const void* table) {
                              const auto* plugin = static_cast<const PdfPlugin*>(table);
                              // The interface number is compared first, so && reads the later
                              // members only when that number matches.
                              return plugin->interface == PdfPluginInterface &&
                                     plugin->recordSize == sizeof(records::CalibrationRecord) &&
                                     plugin->makeApplication && plugin->save;
                          }};
    return static_cast<const PdfPlugin*>(LoadPlugin(file, programFolder, why));
}

} // namespace mv61q::cli
