#pragma once
#include "fakesettings.h"
#include "restartmark.h"
#include "tests/fixtures/logcapture.h"
#include "updater/fvupdater.h"
#include "updateserver.h"

#include <QDir>
#include <QTemporaryDir>

// The set-up shared by the tests that install updates: configuration under
// tmp, the test identity, the update server serving tmp/served (its path in
// *files), the restart mark tmp/restarted (*mark) that a restarted copy
// writes, and the updater on the fake settings. False when a step failed.
inline bool startInstallWorld(const QTemporaryDir &tmp, UpdateServer &server, FakeSettings &settings,
                              QString *files, QString *mark)
{
    if (!tmp.isValid())
        return false;
    qputenv("XDG_CONFIG_HOME", tmp.filePath("config").toLocal8Bit());
    setUpdaterTestIdentity();
    if (!server.start())
        return false;
    *files = tmp.filePath("served");
    if (!QDir().mkpath(*files) || !server.control({{"files_dir", *files}}))
        return false;
    *mark = tmp.filePath("restarted");
    qputenv(kRestartMark, mark->toLocal8Bit());
    LogCapture log;
    FvUpdater::init(&settings, &settings);
    return true;
}
