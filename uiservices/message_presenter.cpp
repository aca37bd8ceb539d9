#include "message_presenter.h"

#include <QCoreApplication>
#include <QMessageBox>

namespace mv61q {

QString AppTitleText() {
    return QCoreApplication::translate("mv61q::frmMain", "MV61Q调试软件");
}

void QtMessagePresenter::Show(QWidget* parent, const QString& title, const QString& text, Icon icon) {
    QMessageBox box(parent);
    box.setWindowTitle(title);
    // Plain text: a message can carry names from the system (a process, a group, a device).
    box.setTextFormat(Qt::PlainText);
    box.setText(text);
    box.setStandardButtons(QMessageBox::Ok);
    switch (icon) {
    case Icon::None:
        box.setIcon(QMessageBox::NoIcon);
        break;
    case Icon::Information:
        box.setIcon(QMessageBox::Information);
        break;
    case Icon::Warning:
        box.setIcon(QMessageBox::Warning);
        break;
    }
    box.exec();
}

} // namespace mv61q
