/*
 * Checks a station range, scans the panel's port for modules and hands one chosen result on
 * through moduleChosen. StartScan validates the fields, takes the port lease, builds a BusScan and
 * connects its signals; results then arrive through AddFound, and Finished writes the summary. The
 * table and m_rows grow in step, so a table row number is also the index that Choose uses. The
 * lease is kept between scans and given up only after the scan object is gone, when the dialog
 * closes or is destroyed.
 */
#include "bus_scan_dialog.h"

#include "bus_scan.h"
#include "endpoint.h"
#include "message_presenter.h"
#include "port_arbiter.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QTableWidget>
#include <QVBoxLayout>

namespace mv61q {

using namespace client;

namespace {

// Turns a field's text into a station number, or nothing if it is unusable. The pattern is needed
// besides toInt, which would also take a sign: "+12" is refused, " 12 " is trimmed to 12, and
// "300" passes the pattern but fails the range test.
std::optional<int> StationField(const QString& text) {
    static const QRegularExpression decimal(QStringLiteral("^[0-9]{1,3}$"));
    const QString trimmed = text.trimmed();
    const int value = trimmed.toInt();
    if (!decimal.match(trimmed).hasMatch() || value < FirstStation || value > LastStation)
        return std::nullopt;
    return value;
}

} // namespace

// The widgets are created without a parent; putting them into the layouts below makes the dialog
// their owner.
BusScanDialog::BusScanDialog(PanelChoice panel, PortArbiter& arbiter, MessagePresenter& messages, QWidget* parent)
    : QDialog(parent), m_panel(std::move(panel)), m_arbiter(arbiter), m_messages(messages),
      m_first(new QLineEdit(QString::number(FirstStation))), m_last(new QLineEdit(QString::number(LastStation))),
      m_everyRate(new QCheckBox(tr("所有波特率"))), m_start(new QPushButton(tr("开始扫描"))),
      m_cancel(new QPushButton(tr("取消"))), m_use(new QPushButton(tr("使用所选模块"))), m_progress(new QProgressBar),
      m_status(new QLabel), m_found(new QTableWidget(0, 4)) {
    setObjectName(QStringLiteral("BusScan"));
    setWindowTitle(tr("总线扫描"));
    m_first->setObjectName(QStringLiteral("firstStation"));
    m_last->setObjectName(QStringLiteral("lastStation"));
    m_everyRate->setObjectName(QStringLiteral("everyRate"));
    m_start->setObjectName(QStringLiteral("start"));
    m_cancel->setObjectName(QStringLiteral("cancel"));
    m_use->setObjectName(QStringLiteral("use"));
    m_found->setObjectName(QStringLiteral("found"));
    m_status->setObjectName(QStringLiteral("status"));
    m_status->setWordWrap(true);
    m_first->setMaximumWidth(60);
    m_last->setMaximumWidth(60);
    m_everyRate->setToolTip(tr("按通迅口的停止位和校验，逐个试模块支持的每种波特率"));

    auto* range = new QHBoxLayout;
    range->addWidget(new QLabel(tr("串口 %1，%2").arg(m_panel.port, QString::fromStdString(DescribeLine(m_panel.line)))));
    range->addSpacing(12);
    range->addWidget(new QLabel(tr("站号从")));
    range->addWidget(m_first);
    range->addWidget(new QLabel(tr("到")));
    range->addWidget(m_last);
    range->addWidget(m_everyRate);
    range->addStretch(1);

    m_found->setHorizontalHeaderLabels({tr("端口"), tr("通讯参数"), tr("站号"), tr("模块ID")});
    m_found->verticalHeader()->hide();
    m_found->horizontalHeader()->setStretchLastSection(true);
    m_found->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_found->setSelectionMode(QAbstractItemView::SingleSelection);
    m_found->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_found->setColumnWidth(1, 140);

    auto* buttons = new QHBoxLayout;
    buttons->addWidget(m_start);
    buttons->addWidget(m_cancel);
    buttons->addStretch(1);
    buttons->addWidget(m_use);
    auto* close = new QPushButton(tr("关闭"));
    buttons->addWidget(close);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(range);
    layout->addWidget(m_progress);
    layout->addWidget(m_found, 1);
    layout->addWidget(m_status);
    layout->addLayout(buttons);

    // A range of 0 to 1 at value 0 shows an empty bar; a range of 0 to 0 would show Qt's moving
    // busy bar.
    m_progress->setRange(0, 1);
    m_progress->setValue(0);
    m_cancel->setEnabled(false);
    m_use->setEnabled(false);
    connect(m_start, &QPushButton::clicked, this, &BusScanDialog::StartScan);
    connect(m_cancel, &QPushButton::clicked, this, &BusScanDialog::CancelScan);
    connect(close, &QPushButton::clicked, this, &QDialog::reject);
    // With no current row this passes -1, which Choose ignores.
    connect(m_use, &QPushButton::clicked, this, [this] { Choose(m_found->currentRow()); });
    connect(m_found, &QTableWidget::cellDoubleClicked, this, [this](int row, int) { Choose(row); });
    // Selecting a row during a scan leaves the button disabled; Finished enables it later if a row
    // is still current.
    connect(m_found, &QTableWidget::itemSelectionChanged, this,
            [this] { m_use->setEnabled(m_found->currentRow() >= 0 && !Scanning()); });
    resize(560, 400);
}

// Covers deletion without done(), as when the owner deletes an open dialog. The scan goes first,
// while the widgets its signals update and the lease on its port still exist.
BusScanDialog::~BusScanDialog() {
    m_scan.reset();
}

bool BusScanDialog::Scanning() const {
    return m_scan && m_scan->Running();
}

QString BusScanDialog::Status() const {
    return m_status->text();
}

// Every check comes before the old results are cleared, so a refused start leaves the previous
// list and status in place. True means only that the scan has started; its outcome comes through
// Finished.
bool BusScanDialog::StartScan() {
    const auto first = StationField(m_first->text());
    const auto last = StationField(m_last->text());
    if (!first || !last || *first > *last) {
        m_messages.Show(this, windowTitle(), tr("站号范围应在1~247之间，且起始站号不大于结束站号。"),
                        MessagePresenter::Icon::Warning);
        return false;
    }
    const auto endpoint = ParseEndpoint(m_panel.port.toStdString());
    if (!endpoint.endpoint) {
        m_messages.Show(this, windowTitle(), QString::fromStdString(endpoint.error), MessagePresenter::Icon::Warning);
        return false;
    }
    // A second scan in the same dialog reuses the lease of the first, so the arbiter is asked
    // again only after a refusal.
    if (!m_lease) {
        QString refusal;
        m_lease = m_arbiter.Acquire(m_panel.port, tr("总线扫描"), PortArbiter::Use::Short, &refusal);
        if (!m_lease) {
            m_messages.Show(this, windowTitle(), refusal, MessagePresenter::Icon::Warning);
            return false;
        }
    }
    // One target carries all line settings to try: either the panel's own, or the list from
    // EveryLine restricted to the panel's parity and stop bits.
    ScanTarget target{*endpoint.endpoint,
                      m_everyRate->isChecked() ? EveryLine({m_panel.line.parity}, m_panel.line.stopBits)
                                               : std::vector<LineCodes>{m_panel.line}};
    ScanOptions options;
    options.firstStation = static_cast<std::uint16_t>(*first);
    options.lastStation = static_cast<std::uint16_t>(*last);
    options.client.timeouts.fixed = m_timeout;
    // The table and m_rows must be emptied together, or row numbers would no longer match. An old
    // port error must go too, since Finished would put it before the new summary.
    m_found->setRowCount(0);
    m_rows.clear();
    m_portError.clear();
    m_scan = std::make_unique<BusScan>(std::vector<ScanTarget>{target}, options);
    connect(m_scan.get(), &BusScan::found, this, &BusScanDialog::AddFound);
    connect(m_scan.get(), &BusScan::progress, this, [this](int done, int total) {
        // The maximum is kept at 1 or more, because a total of 0 would turn the bar into a busy
        // indicator.
        m_progress->setRange(0, std::max(total, 1));
        m_progress->setValue(done);
        m_status->setText(tr("已扫描 %1 / %2").arg(done).arg(total));
    });
    connect(m_scan.get(), &BusScan::portFailed, this, [this](const QString& port, const ClientError& error) {
        // Kept apart from the label, whose text later progress and the final summary replace.
        m_portError = tr("%1：%2").arg(port, error.message);
        m_status->setText(m_portError);
    });
    connect(m_scan.get(), &BusScan::finished, this, &BusScanDialog::Finished);
    m_start->setEnabled(false);
    m_cancel->setEnabled(true);
    m_use->setEnabled(false);
    m_status->setText(tr("正在扫描…"));
    // Started last, so that signals find their handlers connected and the buttons already in the
    // scanning state.
    m_scan->Start();
    return true;
}

void BusScanDialog::CancelScan() {
    if (Scanning())
        m_scan->Cancel();
}

// Adds one module to the table as text and to m_rows as the values that Choose sends. Both are
// appended here in the same order, which keeps their indexes equal; sorting the table would break
// that.
void BusScanDialog::AddFound(const FoundModule& module) {
    const int row = m_found->rowCount();
    m_found->insertRow(row);
    const QString port = QString::fromStdString(module.port);
    // The ID is shown in decimal and in hex padded to four digits: 26 becomes "26 (0x001A)". A
    // module without an ID is still listed, with a text saying it was not read.
    const QStringList texts{port, QString::fromStdString(DescribeLine(module.line)), QString::number(module.station),
                            module.id ? QStringLiteral("%1 (0x%2)").arg(*module.id).arg(QString::number(*module.id, 16).toUpper().rightJustified(4, QLatin1Char('0')))
                                      : tr("未读到")};
    for (int c = 0; c < texts.size(); ++c)
        m_found->setItem(row, c, new QTableWidgetItem(texts[c]));
    // A baud code with no known rate is stored as rate 0.
    m_rows.push_back({port, BaudRateOfCode(module.line.baud).value_or(0), module.station});
}

// Runs for complete and cancelled scans alike, and modules found before a cancel stay in the list
// and can be chosen. A port error, if there was one, goes on its own line above the summary.
void BusScanDialog::Finished(bool cancelled) {
    const QString summary = tr("找到 %1 个模块").arg(m_rows.size());
    const QString failure = m_portError.isEmpty() ? QString() : m_portError + QStringLiteral("\n");
    m_status->setText(failure + (cancelled ? tr("已取消，") : tr("扫描完成，")) + summary);
    m_start->setEnabled(true);
    m_cancel->setEnabled(false);
    m_use->setEnabled(m_found->currentRow() >= 0);
}

// Double clicks arrive here even during a scan, so the scanning and range checks cannot be left to
// the button's enabled state.
void BusScanDialog::Choose(int row) {
    if (row < 0 || row >= static_cast<int>(m_rows.size()) || Scanning())
        return;
    // A copy, so the values sent do not depend on m_rows while the connected slots run.
    const Row chosen = m_rows[static_cast<std::size_t>(row)];
    // The port goes back to the panel with the choice already in it.
    emit moduleChosen(chosen.port, chosen.rate, chosen.station);
    accept();
}

// Accept and reject both end here, so each way of closing stops the scan. The scan object is
// destroyed before the lease is released; the other order would offer the port to others while the
// scan could still be using it.
void BusScanDialog::done(int result) {
    if (Scanning())
        m_scan->Cancel();
    m_scan.reset();
    m_lease.reset();
    QDialog::done(result);
}

} // namespace mv61q
