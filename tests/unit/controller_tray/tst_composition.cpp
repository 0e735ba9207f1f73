// Desktop composition as the controller sees it: whether a compositing
// manager owns the screen's _NET_WM_CM_S<n> selection, and the changes of
// that owner. Runs on an X server of its own, since a compositor started on
// the shared test display would change what other tests see.
#include "platform/compositor.h"

#include <QCoreApplication>
#include <QProcess>
#include <QSignalSpy>
#include <QTest>

class TestComposition : public QObject
{
    Q_OBJECT

private:
    QProcess xvfb;
    QProcess compositor;

    void startCompositor()
    {
        compositor.start(QStringLiteral("xcompmgr"), {});
        QVERIFY(compositor.waitForStarted());
    }

    void stopCompositor()
    {
        compositor.terminate();
        QVERIFY(compositor.waitForFinished(5000));
    }

private slots:
    void initTestCase()
    {
        // -displayfd 1: the server picks a free display and writes its number.
        // -noreset: the short connections of the checks below would otherwise
        // reset the server each time the last one closes.
        xvfb.start(QStringLiteral("Xvfb"), {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"),
                                            QStringLiteral("0"), QStringLiteral("320x240x24"), QStringLiteral("-nolisten"),
                                            QStringLiteral("tcp"), QStringLiteral("-noreset")});
        QVERIFY(xvfb.waitForStarted());
        QTRY_VERIFY_WITH_TIMEOUT(xvfb.canReadLine(), 10000);
        const QByteArray display = xvfb.readLine().trimmed();
        QVERIFY(!display.isEmpty());
        qputenv("DISPLAY", ":" + display);
    }

    void cleanupTestCase()
    {
        if (compositor.state() != QProcess::NotRunning) {
            compositor.kill();
            compositor.waitForFinished();
        }
        xvfb.terminate();
        xvfb.waitForFinished(5000);
    }

    void compositorOwnsTheSelection()
    {
        QVERIFY(!platform::isCompositionEnabled());
        platform::CompositionWatcher watcher;
        QSignalSpy changes(&watcher, &platform::CompositionWatcher::compositionChanged);

        startCompositor();
        QTRY_VERIFY_WITH_TIMEOUT(platform::isCompositionEnabled(), 10000);
        QTRY_VERIFY_WITH_TIMEOUT(!changes.isEmpty(), 10000);
        QCOMPARE(changes.last().at(0).toBool(), true);

        changes.clear();
        stopCompositor();
        QTRY_VERIFY_WITH_TIMEOUT(!platform::isCompositionEnabled(), 10000);
        QTRY_VERIFY_WITH_TIMEOUT(!changes.isEmpty(), 10000);
        QCOMPARE(changes.last().at(0).toBool(), false);
    }

    void noDisplayCountsAsComposited()
    {
        const QByteArray display = qgetenv("DISPLAY");
        qputenv("DISPLAY", ":9999");
        const bool enabled = platform::isCompositionEnabled();
        platform::CompositionWatcher watcher; // nothing to watch, nothing to break
        qputenv("DISPLAY", display);
        QVERIFY(enabled);
    }
};

QTEST_GUILESS_MAIN(TestComposition)
#include "tst_composition.moc"
