#pragma once
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>
#include "tests/fixtures/filewrites.h"

// A private user profile for one test: the settings file and the data folder
// live in a temporary folder while the object lives (the next profile moves
// them on).
struct TestProfile
{
    QTemporaryDir dir;
    TestProfile()
    {
        const QString cfg = dir.filePath("cfg");
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, cfg);
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, cfg);
        qputenv("XDG_DATA_HOME", dir.filePath("data").toLocal8Bit());
    }
    QString confPath() const { return dir.filePath("cfg/Quillfen/vellaro.conf"); }
    QString dataDir() const { return dir.filePath("data/Quillfen/vellaro"); }
    QString confText() const
    {
        QFile f(confPath());
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    }
    void writeConf(const QByteArray &text) const
    {
        QDir().mkpath(QFileInfo(confPath()).path());
        QFile f(confPath());
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(text);
    }
    // The process keeps the values it last read or wrote while the file looks
    // unchanged: a file of another size makes the next settings object read
    // it anew, as the next start of the application would.
    void readAnew() const { writeConf(confText().toUtf8() + "\n"); }
};
