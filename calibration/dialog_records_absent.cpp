#include "dialog_records.h"

// A build without Qt SQL: no records, no reference standards to choose.

namespace mv61q::calibration {

struct DialogRecords::Impl {};

DialogRecords::DialogRecords() = default;

DialogRecords::~DialogRecords() = default;

std::vector<records::ReferenceStandard> DialogRecords::ReferenceStandards(QString& error) const {
    error = QStringLiteral("this build keeps no records");
    return {};
}

void DialogRecords::Keep(const records::CalibrationRecord&) {}

QString DialogRecords::Where() const {
    return QStringLiteral("this build keeps no records");
}

} // namespace mv61q::calibration
