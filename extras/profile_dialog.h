#pragma once

// The three profile dialogs on the module at the panel's port, line settings and station:
// - Save: reads the module's configuration and writes it to a JSON file (the client's profile format);
// - Apply: writes a file's configuration to the module, then shows every field written with the
//   module's read-back and what still differs; when it fails part-way, exactly what was written;
// - Compare: reads the module and lists what differs from the file, writing nothing.
// A file name or a file that is not right is refused with a message before anything is sent. The port
// is held through the arbiter while the work runs; the panel gets it back when it ends.

#include "panel_choice.h"

#include <QDialog>

#include <memory>

class QCheckBox;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;

namespace mv61q::client {
class ModuleClient;
struct ClientError;
struct ModuleConfig;
struct Profile;
}

namespace mv61q {

class MessagePresenter;
class PortArbiter;
class PortLease;

class ProfileDialog : public QDialog {
    Q_OBJECT
public:
    enum class Mode { Save, Apply, Compare };
    static QString Title(Mode mode);

    ProfileDialog(Mode mode, PanelChoice panel, PortArbiter& arbiter, MessagePresenter& messages,
                  QWidget* parent = nullptr);
    ~ProfileDialog() override;

    void SetPath(const QString& path);
    void SetWithLine(bool withLine);
    // Runs the dialog's work on the file named in the field; false (with a message) when it cannot begin.
    bool Run();
    bool Busy() const { return m_client != nullptr; }
    QString Result() const;

signals:
    void finished(bool ok);

private:
    void Browse();
    void End(bool ok, const QString& text);
    void SaveRead();
    void ApplyWanted(const client::ModuleConfig& wanted);
    void CompareWith(const client::ModuleConfig& wanted);
    bool Refuse(const QString& message);

    Mode m_mode;
    PanelChoice m_panel;
    PortArbiter& m_arbiter;
    MessagePresenter& m_messages;
    std::unique_ptr<PortLease> m_lease;
    std::unique_ptr<client::ModuleClient> m_client;
    QString m_path;

    QLineEdit* m_file;
    QCheckBox* m_withLine = nullptr;
    QPushButton* m_run;
    QPlainTextEdit* m_result;
};

// A configuration as lines of text: types, offsets, station and line settings.
QStringList ConfigLines(const client::ModuleConfig& config);

} // namespace mv61q
