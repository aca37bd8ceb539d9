#pragma once

// The window's message boxes go through this seam, so tests record them instead of blocking.

#include <QString>

class QWidget;

namespace mv61q {

class MessagePresenter {
public:
    enum class Icon { None, Information, Warning };
    virtual ~MessagePresenter() = default;
    // A modal box with only an OK button.
    virtual void Show(QWidget* parent, const QString& title, const QString& text, Icon icon) = 0;
};

// Real modal message boxes.
class QtMessagePresenter final : public MessagePresenter {
public:
    void Show(QWidget* parent, const QString& title, const QString& text, Icon icon) override;
};

// The application's title, used where a message names no title of its own: as written, and in the
// window's language.
inline const QString AppTitle = QStringLiteral("MV61Q调试软件");
QString AppTitleText();

} // namespace mv61q
