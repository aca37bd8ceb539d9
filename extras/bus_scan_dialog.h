#pragma once

// The bus scan: every station of a range on the panel's port, at the panel's line settings or at every
// rate, with a progress bar, Cancel, and the list of modules found (port, line settings, station, ID).
// Choosing a module puts its port, rate and station into the panel. The port is held through the
// arbiter from the start of the scan until the dialog closes; the panel gets it back then.

#include "panel_choice.h"

#include <QDialog>

#include <chrono>
#include <memory>
#include <optional>
#include <vector>

class QCheckBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QTableWidget;

namespace mv61q::client {
class BusScan;
struct FoundModule;
}

namespace mv61q {

class MessagePresenter;
class PortArbiter;
class PortLease;

class BusScanDialog : public QDialog {
    Q_OBJECT
public:
    BusScanDialog(PanelChoice panel, PortArbiter& arbiter, MessagePresenter& messages, QWidget* parent = nullptr);
    ~BusScanDialog() override;

    // Starts a scan with what the fields say; false (with a message) on bad input or a busy port.
    bool StartScan();
    void CancelScan();
    bool Scanning() const;
    // The module of that row of the list goes into the panel, and the dialog closes.
    void Choose(int row);
    QTableWidget& found() { return *m_found; }
    QString Status() const;
    // Each station gets this time-out instead of the one the line's rate gives (a slow or busy line).
    void SetTimeout(std::chrono::milliseconds timeout) { m_timeout = timeout; }

signals:
    void moduleChosen(const QString& port, int rate, int station);

protected:
    void done(int result) override;

private:
    void AddFound(const client::FoundModule& module);
    void Finished(bool cancelled);

    PanelChoice m_panel;
    PortArbiter& m_arbiter;
    MessagePresenter& m_messages;
    std::unique_ptr<PortLease> m_lease;
    std::optional<std::chrono::milliseconds> m_timeout;
    std::unique_ptr<client::BusScan> m_scan;
    struct Row {
        QString port;
        int rate;
        int station;
    };
    std::vector<Row> m_rows;
    QString m_portError; // why the port failed, shown with the summary

    QLineEdit* m_first;
    QLineEdit* m_last;
    QCheckBox* m_everyRate;
    QPushButton* m_start;
    QPushButton* m_cancel;
    QPushButton* m_use;
    QProgressBar* m_progress;
    QLabel* m_status;
    QTableWidget* m_found;
};

} // namespace mv61q
