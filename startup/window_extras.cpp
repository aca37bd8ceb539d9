/*
 * Builds an ExtrasMenu on the window's own port arbiter, adds its actions and ties CloseAll to
 * closing.
 */
#include "window_extras.h"

#include "extras_menu.h"
#include "frm_main.h"

namespace mv61q {

void AttachExtras(frmMain& window, MessagePresenter& messages) {
    auto* extras = new ExtrasMenu(window, window.portArbiter(), messages);
    window.AddContextEntries(extras, extras->actions());
    QObject::connect(&window, &frmMain::closing, extras, &ExtrasMenu::CloseAll);
}

} // namespace mv61q
