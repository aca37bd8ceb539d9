/*
 * Shows the records store as a list of modules with the writes and calibrations of the selected
 * one below, and saves a past calibration's certificate again. Reload fills the module list and
 * selects a row; the selection signal runs ShowModule, which fills the two lower tables. Reissue
 * asks for a file and leaves the work to ReissueTo. Reload, ShowModule and ReissueTo each open a
 * Store of their own and close it on return, so no connection is held while the window sits idle.
 */
#include "module_records_window.h"

#include "report.h"
#include "store.h"

#include <QFileDialog>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QSplitter>
#include <QTabWidget>
#include <QTableWidget>
#include <QVBoxLayout>

namespace mv61q::records {

namespace {

// A column of a records table shown under a header of the window.
struct Shown {
    // Looked up by exact name in Table::columns; a name that is not there gives blank cells.
    const char* column;
    QString header;
};

// Times are kept in UTC: shown in the computer's local time.
QString CellText(const QString& column, const QVariant& value) {
    if (value.isNull())
        return {};
    if (column == QLatin1String("time") || column == QLatin1String("last_seen") ||
        column == QLatin1String("last_calibration") || column == QLatin1String("due")) {
        const QDateTime time = QDateTime::fromString(value.toString(), Qt::ISODateWithMs);
        // A time of 23:30 UTC shows as 07:30 of the next day at UTC+8, and a due date moves with
        // it. Text that does not parse as a time is shown as it is.
        if (time.isValid())
            return time.toLocalTime().toString(column == QLatin1String("due") ? QStringLiteral("yyyy-MM-dd")
                                                                              : QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    }
    return value.toString();
}

// Columns follow the order of `shown`, whatever order the store returned, and rows keep the order
// of `table`. Each cell gets an item, blank if need be, because Reload uses item() on its rows
// without a null check. The widget owns the items.
void Fill(QTableWidget& widget, const Table& table, const std::vector<Shown>& shown) {
    widget.clearContents();
    widget.setColumnCount(static_cast<int>(shown.size()));
    QStringList headers;
    for (const Shown& s : shown)
        headers << s.header;
    widget.setHorizontalHeaderLabels(headers);
    widget.setRowCount(static_cast<int>(table.rows.size()));
    for (std::size_t row = 0; row < table.rows.size(); ++row)
        for (std::size_t c = 0; c < shown.size(); ++c) {
            const QString name = QLatin1String(shown[c].column);
            const qsizetype at = table.columns.indexOf(name);
            widget.setItem(static_cast<int>(row), static_cast<int>(c),
                           new QTableWidgetItem(at < 0 ? QString() : CellText(name, table.rows[row][at])));
        }
    widget.resizeColumnsToContents();
}

// Sorting stays off, as is Qt's default: Reload pairs a widget row with the table row of the same
// index, which sorting would break. Single selection lets the callers treat currentRow() as the
// chosen row.
QTableWidget* NewTable(QWidget* parent) {
    auto* table = new QTableWidget(parent);
    table->verticalHeader()->hide();
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    table->setSelectionMode(QAbstractItemView::SingleSelection);
    table->horizontalHeader()->setStretchLastSection(true);
    return table;
}

} // namespace

// The location is resolved once, here; Reload reads the records again but not the setting. A
// failed parse is kept and reported by Reload.
ModuleRecordsWindow::ModuleRecordsWindow(QWidget* parent) : QDialog(parent), m_location(ResolveLocation({})) {
    setWindowTitle(tr("模块档案"));
    auto* layout = new QVBoxLayout(this);
    auto* splitter = new QSplitter(Qt::Vertical, this);
    // A QSplitter takes its children as panes in order of creation, so the modules come above the
    // tabs.
    m_modules = NewTable(splitter);
    m_modules->setObjectName(QStringLiteral("modules"));
    auto* tabs = new QTabWidget(splitter);
    m_writes = NewTable(tabs);
    m_writes->setObjectName(QStringLiteral("writes"));
    m_calibrations = NewTable(tabs);
    m_calibrations->setObjectName(QStringLiteral("calibrations"));
    tabs->addTab(m_writes, tr("写入记录"));
    tabs->addTab(m_calibrations, tr("校准记录"));
    layout->addWidget(splitter, 1);
    m_status = new QLabel(this);
    m_status->setWordWrap(true);
    layout->addWidget(m_status);
    auto* buttons = new QHBoxLayout;
    auto* reissue = new QPushButton(tr("重新生成证书…"), this);
    auto* reload = new QPushButton(tr("刷新"), this);
    auto* close = new QPushButton(tr("关闭"), this);
    buttons->addWidget(reissue);
    buttons->addStretch(1);
    buttons->addWidget(reload);
    buttons->addWidget(close);
    layout->addLayout(buttons);
    connect(m_modules, &QTableWidget::itemSelectionChanged, this, &ModuleRecordsWindow::ShowModule);
    connect(reissue, &QPushButton::clicked, this, &ModuleRecordsWindow::Reissue);
    connect(reload, &QPushButton::clicked, this, &ModuleRecordsWindow::Reload);
    connect(close, &QPushButton::clicked, this, &QDialog::reject);
    resize(1100, 700);
    // Comes last: it needs all the tables and the status label, and the selection it makes reaches
    // ShowModule through the connection above.
    Reload();
}

void ModuleRecordsWindow::Reload() {
    // The module's ID is remembered, not its row, since the order may change between reads. It
    // must be taken before the rows are cleared; -1 stands for no choice.
    const int chosen = m_modules->currentRow() >= 0 && m_modules->item(m_modules->currentRow(), 0)
                           ? m_modules->item(m_modules->currentRow(), 0)->text().toInt()
                           : -1;
    m_modules->setRowCount(0);
    if (!m_location.location || m_location.location->kind == Location::Kind::None) {
        m_status->setText(m_location.location ? tr("不保存记录（Records/Location = none）")
                                              : tr("记录位置无效：%1").arg(m_location.error));
        return;
    }
    QString error;
    const std::unique_ptr<Store> store = Store::Open(*m_location.location, error);
    const Table modules = store ? store->Modules({QDateTime::currentDateTimeUtc(), std::nullopt}) : Table{};
    // There are two ways to fail: no store, with the reason in `error`, or a failed query, with
    // the reason in `modules.error`.
    if (!store || !modules.error.isEmpty()) {
        m_status->setText(tr("无法读取记录：%1").arg(store ? modules.error : error));
        return;
    }
    Fill(*m_modules, modules,
         {{"module_id", tr("模块 ID")}, {"last_seen", tr("最后见到")}, {"port", tr("端口")}, {"station", tr("站号")},
          {"line", tr("通讯参数")}, {"last_calibration", tr("上次校准")}, {"interval_months", tr("周期（月）")},
          {"due", tr("到期")}, {"state", tr("状态")}});
    const qsizetype stateAt = modules.columns.indexOf(QStringLiteral("state"));
    int overdue = 0;
    int due = 0;
    for (int row = 0; row < m_modules->rowCount(); ++row) {
        // Read from the store's table, because the cell's own text is replaced by a translated one
        // below.
        const QString state = modules.rows[static_cast<std::size_t>(row)][stateAt].toString();
        // Overdue and never calibrated in red, due soon in amber.
        const bool late = state == QLatin1String("overdue") || state == QLatin1String("never calibrated");
        const bool soon = state == QLatin1String("due");
        // Any state word other than the three tested is shown as normal, so a new one needs its
        // own branch here.
        const QString shown = late ? (state == QLatin1String("overdue") ? tr("已过期") : tr("从未校准"))
                              : soon ? tr("即将到期")
                                     : tr("正常");
        // Relies on "state" being the last column in the list given to Fill.
        m_modules->item(row, m_modules->columnCount() - 1)->setText(shown);
        // One overdue module, one never calibrated and one due give overdue = 2 and due = 1.
        overdue += late ? 1 : 0;
        due += soon ? 1 : 0;
        if (late || soon)
            for (int column = 0; column < m_modules->columnCount(); ++column)
                m_modules->item(row, column)->setBackground(late ? QColor(255, 200, 200) : QColor(255, 235, 170));
        // Selecting runs ShowModule at once, inside this loop; that is harmless to the loop as
        // ShowModule leaves m_modules unchanged.
        if (m_modules->item(row, 0)->text().toInt() == chosen)
            m_modules->selectRow(row);
    }
    m_status->setText(tr("%1：%2 个模块，%3 个已过期或从未校准，%4 个即将到期。")
                          .arg(m_location.location->Describe())
                          .arg(m_modules->rowCount())
                          .arg(overdue)
                          .arg(due));
    // Covers the first load and a chosen module that is no longer listed.
    if (m_modules->currentRow() < 0 && m_modules->rowCount() > 0)
        m_modules->selectRow(0);
}

void ModuleRecordsWindow::ShowModule() {
    // Cleared before the early returns, so another module's rows do not stay under the new
    // selection.
    m_writes->setRowCount(0);
    m_calibrations->setRowCount(0);
    const int row = m_modules->currentRow();
    if (row < 0 || !m_location.location)
        return;
    QString error;
    const std::unique_ptr<Store> store = Store::Open(*m_location.location, error);
    if (!store) {
        m_status->setText(tr("无法读取记录：%1").arg(error));
        return;
    }
    const int id = m_modules->item(row, 0)->text().toInt();
    Fill(*m_writes, store->Writes(id, std::nullopt),
         {{"time", tr("时间")}, {"program", tr("程序")}, {"os_user", tr("用户")}, {"activity", tr("操作")},
          {"what", tr("写入项")}, {"value_before", tr("原值")}, {"value_written", tr("写入值")},
          {"value_read_back", tr("读回值")}, {"outcome", tr("结果")}, {"detail", tr("说明")}});
    // The certificate number must stay first: Reissue and ReissueTo read it from column 0.
    Fill(*m_calibrations, store->Calibrations(id),
         {{"certificate_number", tr("证书编号")}, {"time", tr("时间")}, {"reference_name", tr("参考标准")},
          {"reference_serial", tr("序列号")}, {"operator", tr("操作员")}, {"ambient", tr("环境温度 °C")},
          {"tolerance_rule", tr("允差")}, {"program", tr("程序")}});
}

QString ModuleRecordsWindow::ReissueTo(const QString& path) {
    const int row = m_calibrations->currentRow();
    if (row < 0 || !m_calibrations->item(row, 0))
        return tr("请先选择一次校准");
    QString error;
    const std::unique_ptr<Store> store = m_location.location ? Store::Open(*m_location.location, error) : nullptr;
    if (!store)
        return error;
    const auto record = store->Calibration(m_calibrations->item(row, 0)->text(), error);
    // An empty `error` here means the read worked but found no such calibration.
    if (!record)
        return error.isEmpty() ? tr("记录中没有这次校准") : error;
    return calibration::SaveReport(*record, path, QDateTime::currentDateTime());
}

void ModuleRecordsWindow::Reissue() {
    const int row = m_calibrations->currentRow();
    const QString number = row >= 0 && m_calibrations->item(row, 0) ? m_calibrations->item(row, 0)->text() : QString();
    const QString path = QFileDialog::getSaveFileName(this, tr("重新生成证书"), number + QStringLiteral(".pdf"),
                                                      tr("PDF (*.pdf);;CSV (*.csv)"));
    // The dialog was cancelled; the status line keeps its text.
    if (path.isEmpty())
        return;
    const QString error = ReissueTo(path);
    m_status->setText(error.isEmpty() ? tr("证书已保存：%1").arg(path) : tr("证书未保存：%1").arg(error));
}

} // namespace mv61q::records
