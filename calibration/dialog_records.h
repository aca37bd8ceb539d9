#pragma once

// The records as the calibration dialog uses them: the reference standards to choose from, and each
// finished calibration kept. The location is the window's (the settings file's [Records] Location,
// else the default SQLite file). Keeping never waits: a database that cannot be written leaves the
// record in the local queue, to be written later. A build without Qt SQL keeps nothing and offers
// no reference standard (dialog_records_absent.cpp).

#include "records.h"

#include <QString>

#include <memory>
#include <vector>

namespace mv61q::calibration {

class DialogRecords {
public:
    DialogRecords();
    ~DialogRecords(); // hands what is still in memory to the database or the queue

    // The reference standards in the records; empty with `error` set when they cannot be read.
    std::vector<records::ReferenceStandard> ReferenceStandards(QString& error) const;
    void Keep(const records::CalibrationRecord& record);
    // Where the records are, or why there are none ("none" when they are off).
    QString Where() const;

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

} // namespace mv61q::calibration
