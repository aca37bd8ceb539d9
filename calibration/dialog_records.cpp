/*
 * Resolves the records' location once, at construction, and answers every call from that result.
 * ReferenceStandards opens a store of its own for each query, while Keep passes records to one
 * recorder that lives as long as this object.
 */
#include "dialog_records.h"

#include "location.h"
#include "recorder.h"
#include "store.h"

#include <optional>

namespace mv61q::calibration {

struct DialogRecords::Impl {
    records::ParsedLocation parsed = records::ResolveLocation({});
    std::unique_ptr<records::Recorder> recorder; // made on the first record

    // False both for a location that could not be resolved and for one of kind None; callers tell
    // the two apart by parsed.location.
    bool On() const { return parsed.location && parsed.location->kind != records::Location::Kind::None; }
};

DialogRecords::DialogRecords() : m_impl(std::make_unique<Impl>()) {}

DialogRecords::~DialogRecords() = default;

std::vector<records::ReferenceStandard> DialogRecords::ReferenceStandards(QString& error) const {
    if (!m_impl->On()) {
        // Records that are off are no error, so the text is cleared.
        error = m_impl->parsed.location ? QString() : m_impl->parsed.error;
        return {};
    }
    const std::unique_ptr<records::Store> store = records::Store::Open(*m_impl->parsed.location, error);
    return store ? store->ReferenceStandards(error) : std::vector<records::ReferenceStandard>{};
}

void DialogRecords::Keep(const records::CalibrationRecord& record) {
    if (!m_impl->On())
        return;
    if (!m_impl->recorder)
        m_impl->recorder = std::make_unique<records::Recorder>(*m_impl->parsed.location);
    m_impl->recorder->Add(record);
}

QString DialogRecords::Where() const {
    if (!m_impl->parsed.location)
        return m_impl->parsed.error;
    return m_impl->On() ? m_impl->parsed.location->Describe() : QStringLiteral("none");
}

} // namespace mv61q::calibration
