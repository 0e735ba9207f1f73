#pragma once
#include "controller/appcontroller.h"
#include "tests/fixtures/logcapture.h"

#include <QPair>
#include <QSignalSpy>
#include <QString>
#include <QStringList>

// default.pa lines for the private PulseAudio servers of these tests. A
// microphone is a source fed by the null sink "feed", which the script must
// load first (feedLine()); a playback device is a null sink.
QString feedLine();
QString sourceLine(const QString &name, const QString &description);
QString sinkLine(const QString &name, const QString &description);

// Points the settings store at a fresh folder of this process; call before
// the first use of the store.
void useFreshSettingsFolder();

// The notices a controller raises through showPopup, seen on its signal.
// Where the notice slot is not built yet, its calls are counted from its
// placeholder log line in the given capture instead, without type and text
// (the capture must not be cleared while the recorder is in use).
class NoticeRecorder
{
public:
    NoticeRecorder(AppController &controller, const LogCapture &log);
    // Compares the notices raised since construction (or the last call)
    // with the expected ones; false after a failed comparison.
    bool check(const QList<QPair<Common::MsgType, QString>> &expected);

private:
    int placeholderCalls() const;

    QSignalSpy m_spy;
    const LogCapture &m_log;
    bool m_built = false;
    int m_counted = 0;
};
