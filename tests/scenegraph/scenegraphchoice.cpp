// Linked into every test executable: a test that makes Qt Quick windows (the
// web windows, the area selection, the application's dialogs) draws with the
// scene graph the application itself would choose on this machine, so the
// tests see what users see and a machine without a graphics card does not
// spend a core on OpenGL's software rasterizer for each of them.
#include "platform/scenegraphbackend.h"

#include <QCoreApplication>
#include <QGuiApplication>

namespace {

void chooseLikeTheApplication()
{
    if (qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
        platform::chooseSceneGraphBackend();
}

} // namespace

// Runs as the application object is made, before any window.
Q_COREAPP_STARTUP_FUNCTION(chooseLikeTheApplication)
