/*
 * Runs a calibration of up to eight module channels: it collects the settings, follows the
 * measurement in a table, asks before offsets are written and saves a report. Start turns the
 * widgets into a CalibrationSetup, gets a client from the port and passes both to a
 * CalibrationSession, whose signals then drive the status line, the table and the buttons. The
 * session works on the client, so it is destroyed before it. When a session finishes with samples,
 * its result becomes a record, and reports are made from that record, not from the widgets.
 */
#include "calibration_dialog.h"

#include "certificate.h"
#include "report.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QLocale>
#include <QDoubleSpinBox>
#include <QFileDialog>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTableWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace mv61q::calibration {

namespace {

// The order must match the header labels set in BuildUi. ColumnCount stays last because it sizes
// the table and bounds the loops over columns.
enum Column {
    ColChannel, ColValue, ColDrift, ColStdDev, ColOld, ColNew, ColResult, ColError,
    ColAsFound, ColAsLeft, ColU, ColVerdict, ColumnCount
};

// A missing value gives an empty cell, so it can't be mistaken for a measured 0.
QString Number(const std::optional<double>& value, int decimals) {
    return value ? QString::number(*value, 'f', decimals) : QString();
}

QString Tenths(const std::optional<std::int16_t>& tenths) {
    return tenths ? QString::fromStdString(TenthsText(*tenths)) : QString();
}

// Range and decimals are set before the value, because setValue clamps and rounds to whatever is
// in force. With the default maximum of 99.99 a larger starting value would be cut. The parent
// owns the box.
QDoubleSpinBox* DecimalBox(QWidget* parent, double min, double max, int decimals, double value) {
    auto* box = new QDoubleSpinBox(parent);
    box->setRange(min, max);
    box->setDecimals(decimals);
    box->setValue(value);
    return box;
}

} // namespace

// Gives the text that ShowResult puts after "not written" or "reference channel". Refusal::None
// yields an empty string. There is no default label, so a compiler can warn when a new refusal has
// no text.
QString CalibrationDialog::RefusalReason(Refusal refusal) {
    switch (refusal) {
    case Refusal::Open:
        return tr("采样时开路");
    case Refusal::NoSamples:
        return tr("没有采样");
    case Refusal::TooNoisy:
        return tr("波动过大");
    case Refusal::OffsetOutOfRange:
        return tr("偏移超出设置范围%1").arg(QString::fromUtf8(OffsetRangeText));
    case Refusal::ReferenceTooNoisy:
        return tr("参考通道波动过大");
    case Refusal::None:
        break;
    }
    return {};
}

CalibrationDialog::CalibrationDialog(CalibrationPort port, QWidget* parent) : QDialog(parent), m_port(std::move(port)) {
    // Write asks through this member instead of calling QMessageBox itself, so the question can be
    // answered without a message box by assigning another function.
    confirm = [this](const QString& question) {
        return QMessageBox::question(this, tr("校准"), question) == QMessageBox::Yes;
    };
    // The widgets must exist before SetSetup fills them with the default setup.
    BuildUi();
    SetSetup(CalibrationSetup{});
}

CalibrationDialog::~CalibrationDialog() {
    if (m_session) {
        // Disconnected before Cancel, so that signals the session emits while stopping don't reach
        // slots of a dialog that is being destroyed.
        disconnect(m_session.get(), nullptr, this, nullptr);
        m_session->Cancel();
    }
    // The session goes before its client; the client drops any answer still awaited.
    m_session.reset();
    m_client.reset();
}

void CalibrationDialog::BuildUi() {
    setWindowTitle(tr("校准 - %1 站号 %2").arg(m_port.name).arg(m_port.station));
    auto* layout = new QVBoxLayout(this);

    auto* channelsBox = new QGroupBox(tr("通道"), this);
    auto* channelsRow = new QHBoxLayout(channelsBox);
    // Index i stands for channel i + 1 here, in Setup and in SetSetup.
    for (int i = 0; i < 8; ++i) {
        m_channels[i] = new QCheckBox(QString::number(i + 1), channelsBox);
        channelsRow->addWidget(m_channels[i]);
    }
    layout->addWidget(channelsBox);

    auto* settings = new QFormLayout;
    auto* referenceRow = new QHBoxLayout;
    // Both radio buttons have the dialog as parent, which makes them exclude each other without a
    // button group. Giving them different parents would break that.
    m_typedReference = new QRadioButton(tr("参考温度 °C"), this);
    m_reference = DecimalBox(this, -300, 2000, 2, 0);
    m_channelReference = new QRadioButton(tr("参考通道"), this);
    m_referenceChannel = new QSpinBox(this);
    m_referenceChannel->setRange(1, 8);
    referenceRow->addWidget(m_typedReference);
    referenceRow->addWidget(m_reference);
    referenceRow->addWidget(m_channelReference);
    referenceRow->addWidget(m_referenceChannel);
    settings->addRow(tr("参考"), referenceRow);
    m_samples = new QSpinBox(this);
    m_samples->setRange(1, 10000);
    settings->addRow(tr("采样次数"), m_samples);
    m_interval = DecimalBox(this, 0, 3600, 1, 1);
    settings->addRow(tr("采样间隔 (秒)"), m_interval);
    auto* limitsRow = new QHBoxLayout;
    m_window = DecimalBox(this, 1, 3600, 0, 60);
    m_drift = DecimalBox(this, 0, 1000, 2, 0.1);
    m_stdDev = DecimalBox(this, 0, 1000, 2, 0.2);
    m_hold = DecimalBox(this, 0, 86400, 0, 30);
    for (const auto& [label, box] : {std::pair{tr("窗口 秒"), m_window}, std::pair{tr("漂移 °C/分"), m_drift},
                                     std::pair{tr("标准差 °C"), m_stdDev}, std::pair{tr("保持 秒"), m_hold}}) {
        limitsRow->addWidget(new QLabel(label, this));
        limitsRow->addWidget(box);
    }
    settings->addRow(tr("稳定条件"), limitsRow);

    auto* standardRow = new QHBoxLayout;
    m_referenceStandard = new QComboBox(this);
    m_referenceStandard->setObjectName(QStringLiteral("referenceStandard"));
    m_referenceStandard->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    m_allowExpired = new QCheckBox(tr("允许使用已过期的参考标准"), this);
    m_allowExpired->setObjectName(QStringLiteral("allowExpired"));
    standardRow->addWidget(m_referenceStandard, 1);
    standardRow->addWidget(m_allowExpired);
    settings->addRow(tr("参考标准"), standardRow);
    auto* conditionsRow = new QHBoxLayout;
    m_ambient = new QLineEdit(this);
    m_ambient->setObjectName(QStringLiteral("ambient"));
    m_ambient->setPlaceholderText(tr("未填写"));
    m_ambient->setMaximumWidth(90);
    m_operator = new QLineEdit(this);
    m_operator->setObjectName(QStringLiteral("operator"));
    m_operator->setMaxLength(200);
    m_toleranceClass = new QComboBox(this);
    // The class number is stored as item data, and Setup reads it from there. SetSetup instead
    // relies on the position, class minus one, so the items have to stay in ascending order.
    for (int c = 1; c <= 3; ++c)
        m_toleranceClass->addItem(tr("IEC 60584-1 %1 级").arg(c), c);
    for (const auto& [label, widget] : {std::pair<QString, QWidget*>{tr("环境温度 °C"), m_ambient},
                                        std::pair<QString, QWidget*>{tr("操作员"), m_operator},
                                        std::pair<QString, QWidget*>{tr("允差"), m_toleranceClass}}) {
        conditionsRow->addWidget(new QLabel(label, this));
        conditionsRow->addWidget(widget);
    }
    settings->addRow(tr("条件"), conditionsRow);
    layout->addLayout(settings);

    // One row for each channel, at index channel - 1, whether or not the channel takes part.
    m_table = new QTableWidget(8, ColumnCount, this);
    m_table->setHorizontalHeaderLabels({tr("通道"), tr("当前值 °C"), tr("漂移 °C/分"), tr("标准差 °C"), tr("原偏移"),
                                        tr("新偏移"), tr("结果"), tr("剩余误差 °C"), tr("校前误差 °C"),
                                        tr("校后误差 °C"), tr("U (k=2) °C"), tr("判定")});
    m_table->verticalHeader()->hide();
    m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_table->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    m_table->horizontalHeader()->setSectionResizeMode(ColResult, QHeaderView::Stretch);
    // Every cell gets an item now, because the methods that fill the table call item(row,
    // column)->setText without a check, and item() returns null for a cell that was never set.
    for (int row = 0; row < 8; ++row)
        for (int column = 0; column < ColumnCount; ++column)
            m_table->setItem(row, column, new QTableWidgetItem(column == ColChannel ? QString::number(row + 1) : QString()));
    layout->addWidget(m_table);

    m_status = new QLabel(tr("选择通道和参考，然后开始。"), this);
    m_status->setWordWrap(true);
    layout->addWidget(m_status);

    auto* buttons = new QHBoxLayout;
    m_start = new QPushButton(tr("开始"), this);
    m_sampleNow = new QPushButton(tr("立即采样"), this);
    m_write = new QPushButton(tr("写入偏移"), this);
    m_stop = new QPushButton(tr("停止"), this);
    m_save = new QPushButton(tr("保存报告…"), this);
    auto* close = new QPushButton(tr("关闭"), this);
    for (QPushButton* button : {m_start, m_sampleNow, m_write, m_stop, m_save, close})
        buttons->addWidget(button);
    layout->addLayout(buttons);
    connect(m_start, &QPushButton::clicked, this, &CalibrationDialog::Start);
    connect(m_sampleNow, &QPushButton::clicked, this, &CalibrationDialog::SampleNow);
    connect(m_write, &QPushButton::clicked, this, &CalibrationDialog::Write);
    connect(m_stop, &QPushButton::clicked, this, &CalibrationDialog::Stop);
    connect(m_save, &QPushButton::clicked, this, &CalibrationDialog::SaveReport);
    connect(close, &QPushButton::clicked, this, &QDialog::reject);
    // There is no session or record yet, so this leaves the settings and the start button enabled
    // and the other action buttons, apart from closing, disabled.
    SetEditing(true);
    resize(1180, 700); // the whole table, eight channels and every column, without scrolling
    LoadReferenceStandards();
}

// Builds a setup from the widgets without judging it; Start passes the result to CheckSetup.
// SetSetup is the reverse direction, so a new setting has to be added to both.
CalibrationSetup CalibrationDialog::Setup() const {
    CalibrationSetup setup;
    setup.station = m_port.station;
    // Drops whatever channels a default setup holds, so that the ticked ones alone remain.
    setup.channels.clear();
    // The reference channel is left out even when its box is ticked: with 1, 2 and 8 ticked and
    // channel 8 as reference, the list is 1, 2.
    for (int i = 0; i < 8; ++i)
        if (m_channels[i]->isChecked() && !(m_channelReference->isChecked() && m_referenceChannel->value() == i + 1))
            setup.channels.push_back(i + 1);
    // Fills one of the two references and leaves the other unset. SetSetup decides by
    // referenceChannel which radio button to select.
    if (m_channelReference->isChecked())
        setup.referenceChannel = m_referenceChannel->value();
    else
        setup.reference = m_reference->value();
    setup.samples = m_samples->value();
    // The cast truncates, so 0.5 is added to round to the nearest millisecond. A product just
    // below 300 still becomes 300 and not 299.
    setup.interval = std::chrono::milliseconds{static_cast<long long>(m_interval->value() * 1000 + 0.5)};
    setup.stability = {m_window->value(), m_drift->value(), m_stdDev->value(), m_hold->value()};
    // Entry 0 of the list means no standard, so entry n belongs to m_standards[n - 1].
    if (const int index = m_referenceStandard->currentIndex(); index > 0)
        setup.referenceStandard = m_standards[static_cast<std::size_t>(index - 1)];
    setup.allowExpiredReference = m_allowExpired->isChecked();
    // An empty field leaves the ambient temperature unset. A decimal comma is accepted by turning
    // it into a point, so both "21,5" and "21.5" give 21.5 whatever the system locale is.
    if (const QString ambient = m_ambient->text().trimmed(); !ambient.isEmpty()) {
        bool ok = false;
        const double value = QLocale::c().toDouble(QString(ambient).replace(u',', u'.'), &ok);
        setup.ambient = ok ? value : std::nan(""); // CheckSetup refuses what is no temperature
    }
    setup.operatorName = m_operator->text().trimmed();
    setup.tolerance = {static_cast<ToleranceClass>(m_toleranceClass->currentData().toInt()), std::nullopt};
    return setup;
}

// Puts a setup into the widgets. Values outside a box's range are clamped by the box, so Setup may
// return something slightly different from what was given here.
void CalibrationDialog::SetSetup(const CalibrationSetup& setup) {
    for (int i = 0; i < 8; ++i)
        m_channels[i]->setChecked(std::count(setup.channels.begin(), setup.channels.end(), i + 1) != 0);
    m_channelReference->setChecked(setup.referenceChannel.has_value());
    m_typedReference->setChecked(!setup.referenceChannel.has_value());
    // The reference that is not in use still needs something to show: 0 °C or channel 8. Setup
    // ignores it while the other radio button is selected.
    m_reference->setValue(setup.reference.value_or(0));
    m_referenceChannel->setValue(setup.referenceChannel.value_or(8));
    m_samples->setValue(setup.samples);
    m_interval->setValue(static_cast<double>(setup.interval.count()) / 1000.0);
    m_window->setValue(setup.stability.windowSeconds);
    m_drift->setValue(setup.stability.maxDriftPerMinute);
    m_stdDev->setValue(setup.stability.maxStdDev);
    m_hold->setValue(setup.stability.holdSeconds);
    if (setup.ReferenceNamed()) {
        // A standard is identified by serial number and certificate together, so the same
        // instrument with a new certificate counts as another entry.
        const auto found = std::find_if(m_standards.begin(), m_standards.end(), [&](const records::ReferenceStandard& r) {
            return r.serial == setup.referenceStandard.serial && r.certificate == setup.referenceStandard.certificate;
        });
        if (found == m_standards.end()) { // not in the records (yet): offered all the same
            // Added to m_standards before the reload, because LoadReferenceStandards keeps entries
            // of that list which the records don't have.
            m_standards.push_back(setup.referenceStandard);
            LoadReferenceStandards();
        }
        // Searched again instead of using the iterator found above: the reload replaces the
        // vector, which invalidates the iterator and can change the positions.
        for (std::size_t i = 0; i < m_standards.size(); ++i)
            if (m_standards[i].serial == setup.referenceStandard.serial &&
                m_standards[i].certificate == setup.referenceStandard.certificate)
                m_referenceStandard->setCurrentIndex(static_cast<int>(i) + 1);
    } else {
        m_referenceStandard->setCurrentIndex(0);
    }
    m_allowExpired->setChecked(setup.allowExpiredReference);
    m_ambient->setText(setup.ambient ? QString::number(*setup.ambient) : QString());
    m_operator->setText(setup.operatorName);
    // Class 1 is index 0, and so on. Without a class the list shows index 1, which is class 2.
    m_toleranceClass->setCurrentIndex(setup.tolerance.thermocoupleClass
                                          ? static_cast<int>(*setup.tolerance.thermocoupleClass) - 1
                                          : 1);
}

// Rebuilds the list from the records, followed by known entries the records lack. Clearing the box
// loses the selection and leaves it on "none", so a caller that needs a particular standard has to
// select it afterwards, as SetSetup does.
void CalibrationDialog::LoadReferenceStandards() {
    QString error;
    std::vector<records::ReferenceStandard> standards = m_records.ReferenceStandards(error);
    for (const records::ReferenceStandard& kept : m_standards) // one given by SetSetup stays offered
        if (std::none_of(standards.begin(), standards.end(), [&](const records::ReferenceStandard& r) {
                return r.serial == kept.serial && r.certificate == kept.certificate;
            }))
            standards.push_back(kept);
    m_standards = std::move(standards);
    m_referenceStandard->clear();
    // A read error is shown inside the "none" entry, so the dialog stays usable without the
    // records.
    m_referenceStandard->addItem(error.isEmpty() ? tr("无（不作判定）") : tr("无（记录不可读：%1）").arg(error));
    // A standard is still valid on its last day: with validUntil equal to today it is listed as
    // valid, and from the next day as expired. Expired ones stay selectable, since allowExpired
    // decides about them.
    const QDate today = QDate::currentDate();
    for (const records::ReferenceStandard& r : m_standards)
        m_referenceStandard->addItem(
            (r.validUntil < today ? tr("%1，序列号 %2，证书 %3，已于 %4 过期") : tr("%1，序列号 %2，证书 %3，有效期至 %4"))
                .arg(r.name, r.serial, r.certificate, r.validUntil.toString(Qt::ISODate)));
}

// Locks or unlocks the settings and derives the action buttons from the session's phase and the
// record. The phase is read from the session, not passed in, so call this again after m_session or
// its phase changes.
void CalibrationDialog::SetEditing(bool editing) {
    for (QWidget* widget : std::initializer_list<QWidget*>{m_typedReference, m_channelReference, m_reference,
                                                          m_referenceChannel, m_samples, m_interval, m_window, m_drift,
                                                          m_stdDev, m_hold, m_referenceStandard, m_allowExpired,
                                                          m_ambient, m_operator, m_toleranceClass})
        widget->setEnabled(editing);
    for (QCheckBox* box : m_channels)
        box->setEnabled(editing);
    m_start->setEnabled(editing);
    m_stop->setEnabled(!editing);
    m_sampleNow->setEnabled(!editing && m_session && m_session->phase() == Phase::Waiting);
    m_write->setEnabled(m_session && m_session->phase() == Phase::AwaitingConfirmation);
    m_save->setEnabled(editing && m_record.has_value());
}

void CalibrationDialog::Start() {
    // The settings are read once, and this copy is used for the check and for the session, even if
    // opening the port takes a while.
    const CalibrationSetup setup = Setup();
    // Checked before anything is torn down, so a refused setup leaves the previous result and its
    // record in place.
    if (const QString why = CheckSetup(setup); !why.isEmpty()) {
        m_status->setText(tr("无法开始：%1").arg(why));
        return;
    }
    if (m_session) { // the last calibration is over: its client goes, the new one comes
        m_record.reset();
        // The session goes before the client it works on, as in the destructor.
        m_session.reset();
        m_client.reset();
    }
    QString error;
    // A port without an open function counts as a failure, like one whose function returns null.
    m_client = m_port.open ? m_port.open(error) : nullptr;
    if (!m_client) {
        m_status->setText(tr("无法打开端口：%1").arg(error));
        return;
    }
    for (int row = 0; row < 8; ++row)
        for (int column = ColValue; column < ColumnCount; ++column)
            m_table->item(row, column)->setText(QString());
    // Locked before the port is opened, because Open answers through a callback and a second Start
    // in between would replace the client.
    SetEditing(false);
    if (m_client->transport().IsOpen())
        return Begin(setup);
    // A client on a port that is not open yet (the window's menu hands over one): opened first.
    m_status->setText(tr("正在打开%1…").arg(m_port.name));
    // The callback may arrive after the dialog is gone or after another client has taken over. The
    // QPointer catches the first case, the comparison with opening the second. The setup is
    // captured by value because Start has returned by then.
    const QPointer<CalibrationDialog> self(this);
    const client::ModuleClient* opening = m_client.get();
    m_client->transport().Open([self, opening, setup](const client::ClientError& error) {
        if (!self || self->m_client.get() != opening)
            return;
        if (!error)
            return self->Begin(setup);
        self->m_client.release()->deleteLater(); // its transport is still inside this callback
        self->m_status->setText(tr("无法打开端口：%1").arg(error.message));
        self->SetEditing(true);
    });
}

// Reached with an open transport, either straight from Start or from the Open callback. The
// signals are connected before the session starts, so even those emitted during Start() arrive.
void CalibrationDialog::Begin(const CalibrationSetup& setup) {
    m_session = std::make_unique<CalibrationSession>(*m_client, setup, m_port.name);
    connect(m_session.get(), &CalibrationSession::phaseChanged, this, &CalibrationDialog::OnPhase);
    connect(m_session.get(), &CalibrationSession::stability, this, &CalibrationDialog::ShowStability);
    // One signal reports both sampling rounds, the first and the one that confirms the new
    // offsets, so the phase picks the wording.
    connect(m_session.get(), &CalibrationSession::progress, this, [this](int done, int total) {
        m_status->setText((m_session->phase() == Phase::Confirming ? tr("确认采样 %1 / %2") : tr("采样 %1 / %2"))
                              .arg(done)
                              .arg(total));
    });
    // A failed read changes nothing but the status line here; a run that ends is reported through
    // phaseChanged and finished.
    connect(m_session.get(), &CalibrationSession::pollFailed, this,
            [this](const client::ClientError& e) { m_status->setText(tr("一次读取失败：%1").arg(e.message)); });
    connect(m_session.get(), &CalibrationSession::computed, this, &CalibrationDialog::ShowResult);
    // Redraws the whole table from the session's current result, so the signal's own arguments are
    // not needed.
    connect(m_session.get(), &CalibrationSession::channelWritten, this,
            [this] { ShowResult(m_session->result()); });
    connect(m_session.get(), &CalibrationSession::finished, this, &CalibrationDialog::Finished);
    SetEditing(false);
    m_session->Start();
}

void CalibrationDialog::SampleNow() {
    if (m_session)
        m_session->SampleNow();
}

void CalibrationDialog::Write() {
    // The button is normally disabled in other phases, but the check also covers direct calls.
    if (!m_session || m_session->phase() != Phase::AwaitingConfirmation)
        return;
    QStringList channels;
    // NotAsked marks the channels whose new offset still waits for consent. Refused and unchanged
    // ones are not named in the question.
    for (const ChannelResult& c : m_session->result().channels)
        if (c.write == WriteState::NotAsked)
            channels << QString::number(c.offset.channel);
    // With nothing to write the question is not asked at all. A "no" leaves the session waiting,
    // so the user can press the button again or stop.
    if (channels.isEmpty() || !confirm(tr("把新偏移写入通道 %1？").arg(channels.join(u','))))
        return;
    m_session->Write();
}

void CalibrationDialog::Stop() {
    if (!m_session)
        return;
    // While the session waits for consent, stopping means refusing the write. In other phases it
    // breaks off the run.
    if (m_session->phase() == Phase::AwaitingConfirmation)
        m_session->Decline();
    else
        m_session->Cancel();
}

// Updates the rows of the channels being calibrated while the session waits for stable readings.
// Channel numbers must lie between 1 and 8, as the row is channel - 1 and has no bounds check.
void CalibrationDialog::ShowStability(const std::vector<ChannelStability>& channels, bool stable) {
    int within = 0;
    for (const ChannelStability& c : channels) {
        const int row = c.channel - 1;
        m_table->item(row, ColValue)->setText(c.open ? tr("开路") : Number(c.value, 1));
        m_table->item(row, ColDrift)->setText(Number(c.driftPerMinute, 2));
        m_table->item(row, ColStdDev)->setText(Number(c.stdDev, 2));
        m_table->item(row, ColResult)->setText(c.withinLimits ? tr("稳定 %1 秒").arg(c.stableForSeconds, 0, 'f', 0)
                                                              : tr("等待稳定"));
        within += c.withinLimits ? 1 : 0;
    }
    m_status->setText(stable ? tr("已稳定，开始采样。")
                             : tr("等待稳定：%1 / %2 个通道在限值内。可按“立即采样”。").arg(within).arg(channels.size()));
}

// Called when the offsets are computed, after each channel is written and at the end, so it
// rewrites the cells it is responsible for every time and keeps no state between calls.
void CalibrationDialog::ShowResult(const CalibrationResult& result) {
    for (const ChannelResult& c : result.channels) {
        const int row = c.offset.channel - 1;
        m_table->item(row, ColValue)->setText(Number(c.offset.mean, 2));
        m_table->item(row, ColStdDev)->setText(Number(c.offset.stdDev, 3));
        m_table->item(row, ColOld)->setText(Tenths(c.offset.oldOffsetTenths));
        m_table->item(row, ColNew)->setText(Tenths(c.offset.newOffsetTenths));
        QString text;
        switch (c.write) {
        case WriteState::Refused:
            text = tr("不写入：%1").arg(RefusalReason(c.offset.refusal));
            break;
        case WriteState::Unchanged:
            text = tr("无需更改");
            break;
        case WriteState::NotAsked:
            // The same state reads as "to be written" while consent is awaited and as "not
            // written" once that phase is over, for instance after a refusal.
            text = result.phase == Phase::AwaitingConfirmation ? tr("待写入") : tr("未写入");
            break;
        case WriteState::Written:
            text = tr("已写入");
            break;
        case WriteState::Acknowledged:
            text = tr("已写入（未能读回）");
            break;
        case WriteState::Differs:
            text = tr("写入失败：读回不符");
            break;
        // Kept apart from NoAnswer: here the write itself went unanswered, so the text leaves open
        // which offset the module holds, while NoAnswer says nothing was written.
        case WriteState::Unknown:
            text = tr("不确定：写入无应答");
            break;
        case WriteState::NoAnswer:
            text = tr("未写入：无应答");
            break;
        case WriteState::NotAttempted:
            text = tr("未写入：写入已中止");
            break;
        }
        m_table->item(row, ColResult)->setText(text);
        m_table->item(row, ColError)->setText(Number(c.remainingError, 2));
        m_table->item(row, ColAsFound)->setText(Number(c.asFound, 2));
        m_table->item(row, ColAsLeft)->setText(Number(c.AsLeft(), 2));
        m_table->item(row, ColU)->setText(c.budget ? QString::number(c.budget->expanded, 'f', 3) : QString());
        m_table->item(row, ColVerdict)->setText(VerdictShown(c));
        // Green for a pass, red for conditional as well as failed. The palette's text colour is
        // set explicitly when nothing was judged, otherwise a colour from an earlier run would
        // remain.
        m_table->item(row, ColVerdict)->setForeground(c.decision.verdict == Verdict::Pass ? QColor(0, 110, 0)
                                                      : c.decision.verdict == Verdict::NotJudged ? palette().text().color()
                                                                                                : QColor(170, 0, 0));
    }
    // Setup keeps the reference channel out of the calibrated ones, so its row was not filled by
    // the loop above. Without samples the row is left alone. It shows its existing offset but no
    // new one.
    if (const auto& reference = result.referenceFigures; reference && reference->offset.samples > 0) {
        const int row = reference->offset.channel - 1;
        m_table->item(row, ColValue)->setText(Number(reference->offset.mean, 2));
        m_table->item(row, ColStdDev)->setText(Number(reference->offset.stdDev, 3));
        m_table->item(row, ColOld)->setText(Tenths(reference->offset.oldOffsetTenths));
        const Refusal refusal = reference->offset.refusal;
        m_table->item(row, ColResult)->setText(refusal == Refusal::None ? tr("参考通道")
                                                                        : tr("参考通道：%1").arg(RefusalReason(refusal)));
    }
}

// The calibration's record (and with it its certificate number) once it has ended, when it got as far
// as its samples.
void CalibrationDialog::Finished(const CalibrationResult& result) {
    // Cleared first, so a run that ended before its samples leaves no record and nothing to save.
    m_record.reset();
    if (!result.channels.empty() && result.reference) {
        // Uses the setup stored in the session, which is the one the run was made with.
        m_record = CalibrationRecordOf(result, m_session->setup(), QStringLiteral("mv61q"));
        m_records.Keep(*m_record);
    }
    ShowResult(result);
    // SetEditing enables saving only if the record already exists. Setting the button here as well
    // makes the result independent of whether the phase change or this signal comes first.
    m_save->setEnabled(m_record.has_value());
}

void CalibrationDialog::OnPhase(Phase phase) {
    switch (phase) {
    case Phase::ReadingModule:
        m_status->setText(tr("读取模块…"));
        break;
    case Phase::Waiting:
        m_status->setText(tr("等待稳定…"));
        break;
    case Phase::Sampling:
        m_status->setText(tr("采样…"));
        break;
    case Phase::AwaitingConfirmation:
        // An outcome with nothing to write also passes through this phase, so the text must not
        // ask for a button that stays disabled.
        m_status->setText(m_session->result().AnyWritable() ? tr("请检查新偏移，然后按“写入偏移”。")
                                                            : tr("没有需要写入的偏移。"));
        break;
    case Phase::Writing:
        m_status->setText(tr("写入偏移…"));
        break;
    case Phase::Confirming:
        m_status->setText(tr("以新偏移确认…"));
        break;
    case Phase::Done:
        m_status->setText(tr("校准完成。可保存报告。"));
        break;
    case Phase::Failed:
        m_status->setText(tr("校准中止：%1").arg(m_session->result().error.message));
        break;
    default:
        break;
    }
    // The settings are unlocked at the two end phases and stay locked in all others, including the
    // wait for consent.
    SetEditing(phase == Phase::Done || phase == Phase::Failed);
    if (phase == Phase::AwaitingConfirmation) {
        m_stop->setEnabled(true);
        // Must follow SetEditing, which enables writing from the phase alone. This narrows it to
        // results that have an offset to write.
        m_write->setEnabled(m_session->result().AnyWritable());
    }
}

QString CalibrationDialog::VerdictShown(const ChannelResult& channel) const {
    switch (channel.decision.verdict) {
    case Verdict::Pass:
        return tr("合格");
    case Verdict::Conditional:
        return channel.decision.insideTolerance ? tr("有条件（在允差内）") : tr("有条件（超出允差）");
    case Verdict::Fail:
        return tr("不合格");
    case Verdict::NotJudged:
        break;
    }
    // A channel without a mean has no measurement to judge, so its cell stays empty instead of
    // saying "not judged".
    return channel.offset.mean ? tr("未判定") : QString();
}

// Returns an empty string on success and otherwise the message to show. It takes the path
// directly, so a report can be saved without the file dialog.
QString CalibrationDialog::SaveReportTo(const QString& path) {
    if (!m_record)
        return tr("还没有校准结果");
    // The namespace is needed because the member SaveReport hides the free function of the same
    // name.
    return calibration::SaveReport(*m_record, path);
}

void CalibrationDialog::SaveReport() {
    const QString path = QFileDialog::getSaveFileName(this, tr("保存校准报告"), QStringLiteral("calibration.pdf"),
                                                      tr("PDF (*.pdf);;CSV (*.csv)"));
    // An empty path means the file dialog was cancelled; the status line keeps its text.
    if (path.isEmpty())
        return;
    const QString error = SaveReportTo(path);
    m_status->setText(error.isEmpty() ? tr("报告已保存：%1").arg(path) : tr("报告未保存：%1").arg(error));
}

} // namespace mv61q::calibration
