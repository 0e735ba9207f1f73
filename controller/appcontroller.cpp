// AppController: the permission slots. The life cycle is in
// appcontroller_lifecycle.cpp, the other duties in appcontroller_*.cpp.
#include "appcontroller.h"

#include "core/database.h"
#include "core/permission.h"
#include "core/settingsmanager.h"
#include "core/systemprobes.h"
#include "lib/hotkey/qhotkey.h"
#include "recording/micdevicewatcher.h"
#include "recording/playbackdevicewatcher.h"
#include "platform/compositor.h"

#include <QCoreApplication>
#include <QDebug>
#include <QEvent>
#include <QGuiApplication>
#include <QMenu>
#include <QNetworkAccessManager>
#include <QNetworkProxy>

#include <chrono>
#include <cstdlib>
#include <thread>

// Logs the name of the enclosing function with a "(not built yet)" tag, since __func__ expands to
// the name of the function the macro is used in.
#define AC_NOT_BUILT() qDebug() << "[AC]:" << __func__ << "(not built yet)"

bool AppController::isDwmCompositionEnabled()
{
    return platform::isCompositionEnabled();
}

bool AppController::checkForOpenH264Version(QString &version)
{
    // The global-scope qualifier calls the free function of the same name rather than this static
    // member, which would otherwise call itself without end.
    return ::checkForOpenH264Version(version);
}

bool AppController::checkScreenPermission()
{
    // Each permission slot gets a Permission object from Permission::create() on every call and
    // forwards to the matching method; no state is kept here between calls.
    return Permission::create()->checkScreenPermission();
}

bool AppController::checkAudioPermission()
{
    return Permission::create()->checkAudioPermission();
}

bool AppController::requestScreenPermission()
{
    // The request's outcome is not waited for: the slot always returns false, so a caller learns
    // whether access was granted only through a later checkScreenPermission.
    Permission::create()->requestScreenPermission();
    return false;
}

void AppController::requestVideoPermission()
{
    Permission::create()->requestVideoPermission();
}

void AppController::requestAudioPermission()
{
    Permission::create()->requestAudioPermission();
}

void AppController::openScreenPermission()
{
    Permission::create()->openScreenPermission();
}

void AppController::openVideoPermission()
{
    Permission::create()->openVideoPermission();
}

void AppController::openAudioPermission()
{
    Permission::create()->openAudioPermission();
}

// All three queries return false, so the hasBlackHole, hasBlackHole2ch and hasBlackHole16ch
// properties always read false.
bool AppController::isContainsBlackHole() { return false; }
bool AppController::isContainsBlackHole2ch() { return false; }
bool AppController::isContainsBlackHole16ch() { return false; }
