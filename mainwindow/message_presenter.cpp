/*
 * Shows one message in a modal Qt box with a single OK button and returns once the user has closed
 * it.
 */
#include "message_presenter.h"

#include <QMessageBox>

namespace mv61q {

void QtMessagePresenter::Show(QWidget* parent, const QString& title, const QString& text, Icon icon) {
    QMessageBox box(parent);
    box.setWindowTitle(title);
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
    // exec() runs its own event loop, so other events are still handled before Show returns.
    box.exec();
}

} // namespace mv61q
