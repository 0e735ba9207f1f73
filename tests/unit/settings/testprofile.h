#pragma once
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>
#include <sys/inotify.h>
#include <unistd.h>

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

// Counts the times a file is written the way the settings store writes it:
// made anew beside it and then renamed onto it, or linked in under its name
// when it did not exist. The kernel queues the events as the calls happen,
// so take() after a call that returned sees every write it made.
class FileWrites
{
public:
    explicit FileWrites(const QString &path) : m_name(QFile::encodeName(QFileInfo(path).fileName()))
    {
        const QString dir = QFileInfo(path).path();
        QDir().mkpath(dir);
        m_fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        if (m_fd >= 0 && inotify_add_watch(m_fd, QFile::encodeName(dir).constData(), IN_MOVED_TO | IN_CREATE) < 0) {
            ::close(m_fd);
            m_fd = -1;
        }
    }
    ~FileWrites()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    FileWrites(const FileWrites &) = delete;
    FileWrites &operator=(const FileWrites &) = delete;

    bool isValid() const { return m_fd >= 0; }

    // The writes since the last call.
    int take()
    {
        int writes = 0;
        alignas(inotify_event) char buffer[16384];
        for (;;) {
            const ssize_t n = ::read(m_fd, buffer, sizeof buffer);
            if (n <= 0)
                return writes;
            for (ssize_t at = 0; at < n;) {
                const auto *event = reinterpret_cast<const inotify_event *>(buffer + at);
                if (event->len > 0 && m_name == event->name)
                    ++writes;
                at += ssize_t(sizeof(inotify_event) + event->len);
            }
        }
    }

private:
    QByteArray m_name;
    int m_fd = -1;
};
