/*
 * Moves a module configuration between a JSON file and the module: saving it, writing it or
 * comparing the two. Run first makes the checks that need no port, then takes the lease, creates
 * the client and opens the transport; the open callback continues with SaveRead, ApplyWanted or
 * CompareWith. These work asynchronously, and each callback first tests a QPointer because the
 * dialog may have been deleted meanwhile. Once the port has been requested, success and failure
 * both finish in End, which closes the transport, gives the lease back and reports the result.
 */
#include "profile_dialog.h"

#include "make_transport.h"
#include "message_presenter.h"
#include "module_client.h"
#include "port_arbiter.h"
#include "profile.h"
#include "profile_apply.h"
#include "save_target.h"

#include <QCheckBox>
#include <QDateTime>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace mv61q {

using namespace client;

namespace {

// Builds one line for all channels. The callback gets indexes from 0 while the labels count from
// 1, giving for example "CH1 K  CH2 J" after the label.
QString Channels(const QString& label, const std::function<QString(std::size_t)>& text) {
    QStringList values;
    for (std::size_t i = 0; i < reg::Channels; ++i)
        values << QStringLiteral("CH%1 %2").arg(i + 1).arg(text(i));
    return label + values.join(QStringLiteral("  "));
}

// Why a file is no profile, in the window's language.
QString Reason(const ParsedProfile& parsed) {
    // The meaning of parsed.item depends on the problem: a byte position, a file version or a
    // channel number. A new problem with its own wording needs a case here, or the parser's own
    // text is shown.
    switch (parsed.problem) {
    case ProfileProblem::NotJson:
        return ProfileDialog::tr("不是JSON（第%1字节处有误）").arg(parsed.item);
    case ProfileProblem::NoObject:
        return ProfileDialog::tr("不是模块配置（没有JSON对象）");
    case ProfileProblem::WrongFormat:
        return ProfileDialog::tr("不是模块配置（\"format\"不是\"%1\"）").arg(QLatin1String(ProfileFormat));
    case ProfileProblem::BadVersion:
        return ProfileDialog::tr("\"version\"应为从1起的整数");
    case ProfileProblem::NewerVersion:
        return ProfileDialog::tr("由更新版本的软件写入（配置文件版本%1，本软件最多读到版本%2）").arg(parsed.item).arg(ProfileVersion);
    case ProfileProblem::Types:
        return ProfileDialog::tr("\"types\"应为8个分度号字母的列表");
    case ProfileProblem::TypeLetter:
        return ProfileDialog::tr("CH%1的分度号应为K、J、R、S、T、E、B、N之一").arg(parsed.item);
    case ProfileProblem::Offsets:
        return ProfileDialog::tr("\"offsets\"应为8个数（℃）的列表");
    case ProfileProblem::OffsetRange:
        return ProfileDialog::tr("CH%1的修正值应为%2~%3 ℃").arg(parsed.item).arg(MinOffsetCelsius).arg(MaxOffsetCelsius);
    case ProfileProblem::OffsetStep:
        return ProfileDialog::tr("CH%1的修正值应以0.1 ℃为单位").arg(parsed.item);
    case ProfileProblem::Station:
        return ProfileDialog::tr("\"station\"应为站地址1~247");
    case ProfileProblem::Baud:
        return ProfileDialog::tr("\"baud\"应为模块的波特率（1200~115200）");
    case ProfileProblem::Parity:
        return ProfileDialog::tr("\"parity\"应为\"none\"、\"odd\"或\"even\"");
    case ProfileProblem::StopBits:
        return ProfileDialog::tr("\"stop_bits\"应为1、1.5或2");
    case ProfileProblem::RepeatedField:
        return ProfileDialog::tr("\"%1\"在同一对象中出现两次（每个字段只能写一次）").arg(parsed.detail);
    case ProfileProblem::NotAFile:
    case ProfileProblem::Unreadable:
    case ProfileProblem::TooLarge:
    case ProfileProblem::None:
        break;
    }
    // Reached for problems without a wording here. Run answers the three file problems itself,
    // with messages that name the path.
    return parsed.error;
}

} // namespace

// Shared by all three modes, so saved, read-back and compared configurations look the same. It
// returns three lines: types, offsets, then station with line settings.
QStringList ConfigLines(const ModuleConfig& config) {
    return {Channels(ProfileDialog::tr("分度号："), [&](std::size_t i) { return ChannelValueText(Quantity::Type, config.types[i]); }),
            Channels(ProfileDialog::tr("修正值："),
                     [&](std::size_t i) {
                         // ChannelValueText is given a 16-bit word, so a negative offset is passed
                         // as its two's complement: -5 becomes 65531.
                         return ChannelValueText(Quantity::Offset, static_cast<std::uint16_t>(config.offsets[i]));
                     }),
            ProfileDialog::tr("站地址：%1  通讯参数：%2")
                .arg(config.station)
                .arg(QString::fromStdString(DescribeLine(config.line)))};
}

// Static, so a caller can title a message before a dialog exists. Since callers may cast an int to
// Mode, a value outside the enum gives an empty title.
QString ProfileDialog::Title(Mode mode) {
    switch (mode) {
    case Mode::Save:
        return tr("保存模块配置");
    case Mode::Apply:
        return tr("应用模块配置");
    case Mode::Compare:
        return tr("比较模块配置");
    }
    return {};
}

ProfileDialog::ProfileDialog(Mode mode, PanelChoice panel, PortArbiter& arbiter, MessagePresenter& messages,
                             QWidget* parent)
    : QDialog(parent), m_mode(mode), m_panel(std::move(panel)), m_arbiter(arbiter), m_messages(messages),
      m_file(new QLineEdit), m_run(new QPushButton), m_result(new QPlainTextEdit) {
    setObjectName(QStringLiteral("Profile"));
    setWindowTitle(Title(mode));
    m_file->setObjectName(QStringLiteral("file"));
    m_file->setPlaceholderText(tr("配置文件(.json)"));
    m_run->setObjectName(QStringLiteral("run"));
    m_run->setText(mode == Mode::Save ? tr("读取并保存") : mode == Mode::Apply ? tr("写入模块") : tr("读取并比较"));
    m_result->setObjectName(QStringLiteral("result"));
    m_result->setReadOnly(true);
    m_result->setLineWrapMode(QPlainTextEdit::NoWrap);

    auto* browse = new QPushButton(tr("浏览…"));
    auto* fileRow = new QHBoxLayout;
    fileRow->addWidget(new QLabel(tr("文件")));
    fileRow->addWidget(m_file, 1);
    fileRow->addWidget(browse);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(tr("模块：%1，%2，站地址 %3")
                                     .arg(m_panel.port, QString::fromStdString(DescribeLine(m_panel.line)))
                                     .arg(m_panel.station)));
    layout->addLayout(fileRow);
    // Only this mode can change the station and line settings, so only it gets the box; code that
    // uses m_withLine has to test the pointer first.
    if (mode == Mode::Apply) {
        m_withLine = new QCheckBox(tr("同时写入站地址和通讯参数"));
        m_withLine->setObjectName(QStringLiteral("withLine"));
        layout->addWidget(m_withLine);
    }
    layout->addWidget(m_result, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(m_run);
    auto* close = new QPushButton(tr("关闭"));
    buttons->addWidget(close);
    layout->addLayout(buttons);

    connect(browse, &QPushButton::clicked, this, &ProfileDialog::Browse);
    connect(m_run, &QPushButton::clicked, this, &ProfileDialog::Run);
    connect(close, &QPushButton::clicked, this, &QDialog::reject);
    resize(640, 380);
}

// The client is destroyed while the lease is still held, whatever the order of the members, so the
// port is not offered to others before its user is gone.
ProfileDialog::~ProfileDialog() {
    m_client.reset();
}

void ProfileDialog::SetPath(const QString& path) {
    m_file->setText(path);
}

// Does nothing in the modes that have no such box.
void ProfileDialog::SetWithLine(bool withLine) {
    if (m_withLine)
        m_withLine->setChecked(withLine);
}

QString ProfileDialog::Result() const {
    return m_result->toPlainText();
}

void ProfileDialog::Browse() {
    const QString filter = tr("配置文件 (*.json)");
    const QString path = m_mode == Mode::Save
                             ? QFileDialog::getSaveFileName(this, windowTitle(), m_file->text(), filter)
                             : QFileDialog::getOpenFileName(this, windowTitle(), m_file->text(), filter);
    // A cancelled file dialog returns an empty path, and the name already typed is kept.
    if (!path.isEmpty())
        m_file->setText(path);
}

// Returns false so that Run can show the message and leave in one statement. It is used only
// before the client exists, so there is nothing to close.
bool ProfileDialog::Refuse(const QString& message) {
    m_messages.Show(this, windowTitle(), message, MessagePresenter::Icon::Warning);
    return false;
}

// True means the work has started, not that it succeeded; the outcome comes with the finished
// signal from End. A call while busy returns false without a message.
bool ProfileDialog::Run() {
    if (Busy())
        return false;
    // The panel can hand over a choice with station 0, which names no single module.
    if (m_panel.station < FirstStation)
        return Refuse(tr("请在站地址中填写模块的站号(1~247)。"));
    QString path = m_file->text().trimmed();
    if (path.isEmpty())
        return Refuse(tr("请填写配置文件名。"));
    const QFileInfo info(path);
    if (info.isDir())
        return Refuse(tr("%1是文件夹，请填写文件名。").arg(path));

    // Stays empty when saving; the open callback dereferences it only for applying and comparing,
    // where it has been filled by then.
    std::optional<ModuleConfig> wanted;
    if (m_mode == Mode::Save) {
        // A name without a suffix gets one, so "unit" becomes "unit.json", while "unit.cfg" is
        // kept. This has to come before the folder and target checks, which must see the final
        // path.
        if (info.suffix().isEmpty())
            path += QStringLiteral(".json");
        if (!QFileInfo(QFileInfo(path).absolutePath()).isDir())
            return Refuse(tr("文件夹%1不存在。").arg(QFileInfo(path).absolutePath()));
        // Tested before the port is touched, so a bad target is reported without reading the
        // module first. The write itself can still fail later, and SaveRead handles that.
        if (const QString why = CheckSaveTarget(path, SaveMode::Whole); !why.isEmpty())
            return Refuse(tr("无法写入%1：%2").arg(path, why));
    } else {
        // Only a file holds a profile: opening a FIFO would wait for a writer, and the window with it.
        const ParsedProfile parsed = ReadProfileFile(path);
        // These problems concern the file itself and get messages of their own; faults in its
        // content fall through to the test below and are explained by Reason.
        switch (parsed.problem) {
        case ProfileProblem::NotAFile:
            return Refuse(tr("%1不是普通文件，不能作为配置文件。").arg(path));
        case ProfileProblem::Unreadable:
            return Refuse(tr("无法打开%1：%2").arg(path, parsed.detail));
        case ProfileProblem::TooLarge:
            return Refuse(tr("%1不是模块配置文件（文件太大）。").arg(path));
        default:
            break;
        }
        if (!parsed.profile)
            return Refuse(tr("%1不是可用的模块配置文件：%2").arg(path, Reason(parsed)));
        wanted = parsed.profile->config;
    }
    // Remembered for SaveRead, which runs later: editing the file field in the meantime does not
    // change where the profile goes.
    m_path = path;

    const auto endpoint = ParseEndpoint(m_panel.port.toStdString());
    if (!endpoint.endpoint)
        return Refuse(QString::fromStdString(endpoint.error));
    QString refusal;
    // Taken anew for each run, because End releases it. The window title is the holder's name that
    // others see when they are refused the port.
    m_lease = m_arbiter.Acquire(m_panel.port, windowTitle(), PortArbiter::Use::Short, &refusal);
    if (!m_lease)
        return Refuse(refusal);
    // Created only once the lease is held, so a refused run never gets near the port.
    m_client = std::make_unique<ModuleClient>(MakeTransport(*endpoint.endpoint, m_panel.line), ClientOptions{});
    // Stays disabled until End, which every path of the open callback leads to.
    m_run->setEnabled(false);
    m_result->setPlainText(tr("正在打开%1…").arg(m_panel.port));
    const QPointer<ProfileDialog> self(this);
    // The wanted configuration is captured by value, since Run has normally returned before the
    // callback needs it.
    m_client->transport().Open([self, wanted](ClientError error) {
        if (!self)
            return;
        if (error)
            return self->End(false, tr("无法打开%1：%2").arg(self->m_panel.port, error.message));
        switch (self->m_mode) {
        case Mode::Save:
            return self->SaveRead();
        case Mode::Apply:
            return self->ApplyWanted(*wanted);
        case Mode::Compare:
            return self->CompareWith(*wanted);
        }
    });
    return true;
}

// Reads the configuration, checks it, and only then writes the file, so a failed read or an
// unsavable configuration leaves an existing file untouched.
void ProfileDialog::SaveRead() {
    m_result->setPlainText(tr("正在读取模块配置…"));
    const QPointer<ProfileDialog> self(this);
    ReadConfig(*m_client, m_panel.station, [self](client::Result<ModuleConfig> config) {
        if (!self)
            return;
        if (!config.ok())
            return self->End(false, tr("读取失败，未保存：%1").arg(config.error.message));
        // A successful read is not enough: the module can hold values that a profile cannot
        // represent, and these are reported instead of stored.
        if (const QString why = CheckSavable(*config); !why.isEmpty())
            return self->End(false, tr("模块的配置无法保存：%1").arg(why));
        Profile profile;
        profile.config = *config;
        profile.saved = QDateTime::currentDateTime().toString(Qt::ISODate); // local time with its offset
        profile.sourcePort = self->m_panel.port;
        const QByteArray json = ProfileJson(profile);
        // A write may accept fewer bytes than given, or return -1 on error; comparing with the
        // full size turns both into a failure.
        if (const QString why = SaveWhole(self->m_path, [&json](QIODevice& file) { return file.write(json) == json.size(); });
            !why.isEmpty())
            return self->End(false, tr("无法写入%1：%2").arg(self->m_path, why));
        QStringList lines{tr("已保存到%1").arg(self->m_path)};
        lines << ConfigLines(*config);
        self->End(true, lines.join(QLatin1Char('\n')));
    });
}

// Writes the wanted configuration and reports what happened field by field. The report is shown
// after an error too, because some fields may already have been written by then.
void ProfileDialog::ApplyWanted(const ModuleConfig& wanted) {
    m_result->setPlainText(tr("正在写入…"));
    // Read once at the start, so changing the box during the writing has no effect on this run.
    const bool withLine = m_withLine && m_withLine->isChecked();
    const QPointer<ProfileDialog> self(this);
    ApplyProfile(*m_client, m_panel.station, wanted, withLine, {}, [self, wanted](const ApplyReport& report, const ClientError& error) {
        if (!self)
            return;
        QStringList lines;
        lines << (report.written.isEmpty() ? tr("写入的字段：无（模块已与文件一致）") : tr("写入的字段："));
        for (const QString& field : report.written)
            lines << QStringLiteral("  ") + field;
        // This section and the two below appear only when they have content, so a missing
        // read-back section means there was no configuration to show.
        if (!report.notWritten.isEmpty()) {
            lines << tr("未写入的字段：");
            for (const QString& field : report.notWritten)
                lines << QStringLiteral("  ") + field;
        }
        if (report.after) {
            lines << tr("回读：");
            for (const QString& line : ConfigLines(*report.after))
                lines << QStringLiteral("  ") + line;
        }
        if (!report.remaining.empty()) {
            lines << tr("回读后仍不同：");
            for (const auto& difference : report.remaining)
                lines << QStringLiteral("  ") + DescribeDifference(difference);
        }
        // The headline is put in front last and depends on the error alone; the same test decides
        // the result given to End.
        if (error)
            lines.prepend(tr("应用失败：%1").arg(error.message));
        else
            lines.prepend(tr("应用完成，回读与文件一致。"));
        self->End(!error, lines.join(QLatin1Char('\n')));
    });
}

// Only reads from the module. Finding differences still counts as success, so finished carries
// true whenever the comparison could be made; the differences are told only in the text.
void ProfileDialog::CompareWith(const ModuleConfig& wanted) {
    m_result->setPlainText(tr("正在读取模块配置…"));
    const QPointer<ProfileDialog> self(this);
    ReadConfig(*m_client, m_panel.station, [self, wanted](client::Result<ModuleConfig> config) {
        if (!self)
            return;
        if (!config.ok())
            return self->End(false, tr("读取失败：%1").arg(config.error.message));
        // The file's configuration goes first and the module's second; swapping them would
        // exchange the two sides in the comparison.
        const auto differences = CompareConfig(wanted, *config);
        QStringList lines;
        lines << (differences.empty() ? tr("模块与文件一致。") : tr("与文件不同的字段（未写入任何内容）："));
        for (const auto& difference : differences)
            lines << QStringLiteral("  ") + DescribeDifference(difference);
        // The full configuration follows even when nothing differs, so the text also shows what
        // was read.
        lines << tr("模块当前配置：");
        for (const QString& line : ConfigLines(*config))
            lines << QStringLiteral("  ") + line;
        self->End(true, lines.join(QLatin1Char('\n')));
    });
}

// The common end of a run once the client exists. The signal comes last, when the lease is back
// and the button enabled, so a listener finds the dialog ready for another run.
void ProfileDialog::End(bool ok, const QString& text) {
    m_result->setPlainText(text);
    if (m_client) {
        // The explicit close is needed because the client is deleted only later, from the event
        // loop; without it the port could still be open when the lease is released below.
        m_client->transport().Close();
        m_client.release()->deleteLater(); // it may be inside one of its own callbacks
    }
    m_lease.reset();
    m_run->setEnabled(true);
    emit finished(ok);
}

} // namespace mv61q
