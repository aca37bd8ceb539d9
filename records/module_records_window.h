#pragma once

// 模块档案: the window's view of the records. The modules (ID, last seen where and when, last
// calibration, due date; due and overdue highlighted), and for the chosen one its writes and its
// calibrations; a past calibration's certificate made again from the records (PDF or CSV). Reads
// the records of the window's location (the settings file's [Records] Location, else the default).

#include "location.h"

#include <QDialog>

class QLabel;
class QTableWidget;

namespace mv61q::records {

class ModuleRecordsWindow : public QDialog {
    Q_OBJECT

public:
    explicit ModuleRecordsWindow(QWidget* parent = nullptr);

    // Reads the records again. The module chosen stays chosen.
    void Reload();
    // The certificate of the chosen calibration made again to `path`; empty on success, else why not.
    QString ReissueTo(const QString& path);

private:
    void ShowModule();
    void Reissue();

    ParsedLocation m_location;
    QTableWidget* m_modules = nullptr;
    QTableWidget* m_writes = nullptr;
    QTableWidget* m_calibrations = nullptr;
    QLabel* m_status = nullptr;
};

} // namespace mv61q::records
