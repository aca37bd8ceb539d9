#pragma once

// The calibration dialog of the window: choose channels, reference, samples and stability limits, the
// reference standard (from the records), the conditions and the tolerance class; watch each channel's
// value, drift and spread while waiting; see old and new offsets; confirm the write; see the error
// that remains, the error as found and as left, U and the verdict; save the certificate (PDF or CSV).
// Each finished calibration is kept in the records.
//
// The dialog reaches the module through a CalibrationPort: the one place that says how the port is
// taken (and given back), so that it can follow the window's rule of one holder per port.

#include "dialog_records.h"
#include "session.h"

#include <QDialog>

#include <functional>
#include <memory>

class QCheckBox;
class QComboBox;
class QLineEdit;
class QDoubleSpinBox;
class QLabel;
class QPushButton;
class QRadioButton;
class QSpinBox;
class QTableWidget;

namespace mv61q::calibration {

struct CalibrationPort {
    QString name;                        // as shown and written in the report ("COM3")
    std::uint8_t station = DefaultStation;
    // A client on the port, or why not; the dialog opens its transport when it is not open yet. The
    // dialog keeps it while it works and drops it when it closes, which gives the port back.
    std::function<std::unique_ptr<client::ModuleClient>(QString& error)> open;
};

class CalibrationDialog : public QDialog {
    Q_OBJECT

public:
    explicit CalibrationDialog(CalibrationPort port, QWidget* parent = nullptr);
    ~CalibrationDialog() override;

    // Asked before writing; a test may answer in place of the user.
    std::function<bool(const QString& question)> confirm;

    CalibrationSetup Setup() const;
    void SetSetup(const CalibrationSetup& setup);
    // Writes the report of the last calibration; empty on success, else why not.
    QString SaveReportTo(const QString& path);
    const CalibrationSession* session() const { return m_session.get(); }

    void Start();
    void SampleNow();
    void Write();
    void Stop();

private:
    static QString RefusalReason(Refusal refusal);
    void BuildUi();
    // Starts the session on the open client.
    void Begin(const CalibrationSetup& setup);
    void ShowStability(const std::vector<ChannelStability>& channels, bool stable);
    void ShowResult(const CalibrationResult& result);
    void Finished(const CalibrationResult& result);
    void OnPhase(Phase phase);
    void SaveReport();
    void SetEditing(bool editing);
    // The reference standards from the records into the choice, the one in use kept chosen.
    void LoadReferenceStandards();
    QString VerdictShown(const ChannelResult& channel) const;

    CalibrationPort m_port;
    std::unique_ptr<client::ModuleClient> m_client;
    std::unique_ptr<CalibrationSession> m_session;
    std::optional<records::CalibrationRecord> m_record; // of the last calibration that got as far as its samples
    DialogRecords m_records;
    std::vector<records::ReferenceStandard> m_standards; // in the choice's order, after "none"
    QCheckBox* m_channels[8] = {};
    QRadioButton* m_typedReference = nullptr;
    QRadioButton* m_channelReference = nullptr;
    QDoubleSpinBox* m_reference = nullptr;
    QSpinBox* m_referenceChannel = nullptr;
    QComboBox* m_referenceStandard = nullptr;
    QCheckBox* m_allowExpired = nullptr;
    QLineEdit* m_ambient = nullptr;
    QLineEdit* m_operator = nullptr;
    QComboBox* m_toleranceClass = nullptr;
    QSpinBox* m_samples = nullptr;
    QDoubleSpinBox* m_interval = nullptr;
    QDoubleSpinBox* m_window = nullptr;
    QDoubleSpinBox* m_drift = nullptr;
    QDoubleSpinBox* m_stdDev = nullptr;
    QDoubleSpinBox* m_hold = nullptr;
    QTableWidget* m_table = nullptr;
    QLabel* m_status = nullptr;
    QPushButton* m_start = nullptr;
    QPushButton* m_sampleNow = nullptr;
    QPushButton* m_write = nullptr;
    QPushButton* m_stop = nullptr;
    QPushButton* m_save = nullptr;
};

} // namespace mv61q::calibration
