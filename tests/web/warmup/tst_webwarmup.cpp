// The web windows made ready once per run: the engine's flags keep what the
// environment gives, the hidden page loads, the windows' pages run in its
// renderer process, and the headers of all windows come from one QML engine.
#include "gallery/galleryweb.h"
#include "gallery/webwarmup.h"

#include <QApplication>
#include <QQmlEngine>
#include <QQuickWidget>
#include <QSignalSpy>
#include <QWebEnginePage>
#include <QWebEngineView>
#include <QtTest>

#include <memory>

class TestWebWarmup : public QObject
{
    Q_OBJECT

    QByteArray worldFlags;

private slots:
    void initTestCase()
    {
        worldFlags = qgetenv("QTWEBENGINE_CHROMIUM_FLAGS");
    }

    void flagsKeepTheEnvironments_data()
    {
        QTest::addColumn<QByteArray>("before");
        QTest::addColumn<QByteArray>("after");
        QTest::newRow("none") << QByteArray() << QByteArray("--process-per-site");
        QTest::newRow("kept") << QByteArray("--disable-gpu") << QByteArray("--disable-gpu --process-per-site");
        QTest::newRow("once") << QByteArray("--process-per-site") << QByteArray("--process-per-site");
        QTest::newRow("another model") << QByteArray("--disable-gpu --process-per-tab")
                                       << QByteArray("--disable-gpu --process-per-tab");
        QTest::newRow("one process") << QByteArray("--single-process") << QByteArray("--single-process");
    }

    void flagsKeepTheEnvironments()
    {
        QFETCH(QByteArray, before);
        QFETCH(QByteArray, after);
        if (before.isNull())
            qunsetenv("QTWEBENGINE_CHROMIUM_FLAGS");
        else
            qputenv("QTWEBENGINE_CHROMIUM_FLAGS", before);
        WebWarmup::prepareEngine();
        QCOMPARE(qgetenv("QTWEBENGINE_CHROMIUM_FLAGS"), after);
    }

    // Runs after the table: the engine starts with the world's flags and ours.
    void windowsShareTheWarmRendererAndQmlEngine()
    {
        qputenv("QTWEBENGINE_CHROMIUM_FLAGS", worldFlags);
        WebWarmup::prepareEngine();
        QVERIFY(!WebWarmup::page());
        WebWarmup::start(0);
        QTRY_VERIFY_WITH_TIMEOUT(WebWarmup::page(), 5000);
        QWebEnginePage *warm = WebWarmup::page();
        // Its title is there once the player's frame page has loaded.
        QTRY_COMPARE_WITH_TIMEOUT(warm->title(), QStringLiteral("Vellaro HTML5 Player"), 30000);
        QTRY_VERIFY_WITH_TIMEOUT(warm->renderProcessPid() > 0, 10000);

        std::unique_ptr<GalleryWeb> gallery(new GalleryWeb(nullptr, nullptr, QString()));
        QWebEnginePage *page = gallery->webView()->page();
        QSignalSpy loaded(page, &QWebEnginePage::loadFinished);
        gallery->show();
        QTRY_VERIFY_WITH_TIMEOUT(!loaded.isEmpty(), 30000);
        QVERIFY(loaded.first().first().toBool());
        QCOMPARE(page->renderProcessPid(), warm->renderProcessPid());

        QVERIFY(gallery->headerRoot());
        const QList<QQuickWidget *> views = gallery->findChildren<QQuickWidget *>(Qt::FindDirectChildrenOnly);
        QVERIFY(!views.isEmpty());
        for (QQuickWidget *view : views)
            QCOMPARE(view->engine(), WebWarmup::qmlEngine());

        // Warming twice makes no second page.
        WebWarmup::start(0);
        QTest::qWait(50);
        QCOMPARE(WebWarmup::page(), warm);
    }

    void cleanupTestCase() { WebWarmup::release(); }
};

QTEST_MAIN(TestWebWarmup)
#include "tst_webwarmup.moc"
