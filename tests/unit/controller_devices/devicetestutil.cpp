/*
 * Builds default.pa lines for private PulseAudio servers, gives the settings store a folder of its
 * own, and records the notices a controller raises. NoticeRecorder probes once at construction
 * whether showPopup reaches its signal. From then on check() compares either the spied signal
 * arguments or the growth in placeholder log lines, and it resets its baseline after every call.
 */
#include "devicetestutil.h"

#include <QDir>
#include <QTemporaryDir>
#include <QTest>

QString feedLine()
{
    return sinkLine(QStringLiteral("feed"), QStringLiteral("Feed"));
}

QString sourceLine(const QString &name, const QString &description)
{
    // Both placeholders are filled in one arg() pass, so a '%' inside the name is not expanded
    // again into the description.
    return QStringLiteral("load-module module-remap-source master=feed.monitor source_name=%1 "
                          "source_properties=\"device.description='%2'\"\n")
        .arg(name, description);
}

QString sinkLine(const QString &name, const QString &description)
{
    return QStringLiteral("load-module module-null-sink sink_name=%1 "
                          "sink_properties=\"device.description='%2'\"\n")
        .arg(name, description);
}

void useFreshSettingsFolder()
{
    // Tests run side by side in one test world; the settings each writes
    // stay its own. The folder lives as long as the process.
    static QTemporaryDir folder;
    qputenv("XDG_CONFIG_HOME", QDir(folder.path()).filePath("config").toUtf8());
}

NoticeRecorder::NoticeRecorder(AppController &controller, const LogCapture &log)
    : m_spy(&controller, &AppController::showPopupSignal), m_log(log)
{
    // One emission of the probe means the slot is built. The probe is cleared at once so it never
    // counts as a test notice.
    controller.showPopup(Common::MsgInfo, QStringLiteral("probe"));
    m_built = m_spy.count() == 1;
    m_spy.clear();
    // The baseline makes placeholder lines logged before construction count for nothing.
    m_counted = placeholderCalls();
}

int NoticeRecorder::placeholderCalls() const
{
    return int(m_log.lines().filter(QStringLiteral("[AC]: showPopup (not built yet)")).size());
}

bool NoticeRecorder::check(const QList<QPair<Common::MsgType, QString>> &expected)
{
    bool ok = false;
    // QCOMPARE returns from the enclosing function on failure, so it runs inside a lambda. ok then
    // stays false, and the spy and baseline below are still reset.
    [&] {
        if (m_built) {
            QList<QPair<Common::MsgType, QString>> got;
            for (const QList<QVariant> &args : std::as_const(m_spy))
                got.append({args.at(0).value<Common::MsgType>(), args.at(1).toString()});
            QCOMPARE(got, expected);
        } else {
            // Placeholder lines carry no type or text, so only the number of new calls is
            // compared.
            QCOMPARE(placeholderCalls() - m_counted, int(expected.size()));
        }
        ok = true;
    }();
    m_spy.clear();
    m_counted = placeholderCalls();
    return ok;
}
