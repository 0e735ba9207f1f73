#pragma once
#include <QStringList>

// What the command line and the environment ask of a start.
struct StartupOptions
{
    bool delayed = false;                // a restart: wait for the old instance first
    bool suppressWebContextMenu = true;  // cleared by "-webdebug"
    bool console = false;                // "-console"
};

// Reads the options (each matched as a whole argument) and applies their
// effects on the environment: "-webdebug" sets QTWEBENGINE_REMOTE_DEBUGGING to
// "54321"; a KWB_VELLARO_DELAYED above 0 makes a delayed start and is reset
// to "0".
StartupOptions readStartupOptions(const QStringList &arguments);
