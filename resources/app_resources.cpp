#include "app_resources.h"

// The resources live in a static library; without this reference the linker would drop them.
static void InitResources() {
    Q_INIT_RESOURCE(mv61q);
}

namespace mv61q {

namespace {

void EnsureResources() {
    static const bool done = (InitResources(), true);
    (void)done;
}

} // namespace

QIcon AppIcon() {
    EnsureResources();
    return QIcon(IconResource);
}

QPixmap SplashPicture() {
    EnsureResources();
    return QPixmap(SplashResource);
}

} // namespace mv61q
