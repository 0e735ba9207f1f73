// The selection overlay's content hosted the way the overlay hosts it: a
// QQuickWidget with an engine of its own and no context objects. Anything the
// content reaches outside itself shows up here as a warning or an error.
#include <QMetaMethod>
#include <QtMath>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWidget>
#include <QQuickWindow>
#include <QtTest>

namespace {

// Warnings, criticals and fatals of the current test; each test requires this empty at its checks.
QStringList g_messages;
// The handler in place before collect(), put back in cleanup().
QtMessageHandler g_previous = nullptr;

void collect(QtMsgType type, const QMessageLogContext &context, const QString &text)
{
    // Debug and info output is not counted.
    if (type != QtDebugMsg && type != QtInfoMsg)
        g_messages << text;
    // Passed on, so messages still reach the usual output.
    if (g_previous)
        g_previous(type, context, text);
}

} // namespace

class TestScreenWidgetHost : public QObject
{
    Q_OBJECT

public:
    static void initMain();

private slots:
    void init();
    void cleanup();
    void loadsWithoutContextObjects();
    void rootPropertiesDriveTheContent();
    void signalsReachTheHostSlots();
    void toolTipOverTheHoveredButton();

private:
    QQuickWidget *makeHost();
    QScopedPointer<QQuickWidget> m_view;
};

// QTEST_MAIN calls this before the application object exists, so the platform and renderer chosen
// here take effect.
void TestScreenWidgetHost::initMain()
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("QT_QUICK_BACKEND", "software");
}

void TestScreenWidgetHost::init()
{
    g_messages.clear();
    // Installed per test, so each test starts with an empty list.
    g_previous = qInstallMessageHandler(collect);
}

void TestScreenWidgetHost::cleanup()
{
    // The view is destroyed while collect() is still installed; only then does the previous
    // handler come back.
    m_view.reset();
    qInstallMessageHandler(g_previous);
    g_previous = nullptr;
}

QQuickWidget *TestScreenWidgetHost::makeHost()
{
    // Replaces any earlier view, so each call gives a fresh one with its own engine.
    m_view.reset(new QQuickWidget);
    QQuickWidget *view = m_view.data();
    view->setGeometry(0, 0, 1920, 1080);
    view->setClearColor(Qt::transparent);
    view->setAttribute(Qt::WA_AlwaysStackOnTop);
    // The root takes the view's 1920×1080 through this mode.
    view->setResizeMode(QQuickWidget::SizeRootObjectToView);
    view->setSource(QUrl(QStringLiteral("qrc:/qml/Modules/Screen/ScreenWidget.qml")));
    return view;
}

void TestScreenWidgetHost::loadsWithoutContextObjects()
{
    QQuickWidget *view = makeHost();
    // Status and errors are read straight after setSource().
    QCOMPARE(view->status(), QQuickWidget::Ready);
    QVERIFY2(view->errors().isEmpty(), qPrintable(view->errors().value(0).toString()));
    view->show();
    QVERIFY(QTest::qWaitForWindowExposed(view));
    QQuickItem *root = view->rootObject();
    QVERIFY(root);
    QCOMPARE(root->width(), 1920.0);
    QCOMPARE(root->height(), 1080.0);
    // Showing the action menu brings in the bindings that depend on it; processEvents() lets late
    // warnings arrive before the check.
    root->setProperty("actionMenuVisible", true);
    QCoreApplication::processEvents();
    QVERIFY2(g_messages.isEmpty(), qPrintable(g_messages.join('\n')));
}

void TestScreenWidgetHost::rootPropertiesDriveTheContent()
{
    QQuickWidget *view = makeHost();
    QQuickItem *root = view->rootObject();
    QVERIFY(root);
    root->setProperty("actionMenuVisible", false);
    const QList<QPair<const char *, int>> writes = {
        {"selectRectangleX", 300}, {"selectRectangleY", 200},
        {"selectRectangleWidth", 1280}, {"selectRectangleHeight", 720},
        {"actionMenuRectangleX", 300}, {"actionMenuRectangleY", 925},
        {"actionMenuRectangleWidth", 344}, {"actionMenuRectangleHeight", 60},
    };
    // setProperty() returns false for a name the root does not declare, so each write also proves
    // the property exists.
    for (const auto &[name, value] : writes)
        QVERIFY2(root->setProperty(name, value), name);
    root->setProperty("actionMenuVisible", true);

    auto *menu = root->findChild<QQuickItem *>(QStringLiteral("actionMenu"));
    QVERIFY(menu);
    QVERIFY(menu->isVisible());
    QCOMPARE(menu->position(), QPointF(300, 925));
    QCOMPARE(menu->size(), QSizeF(344, 60));
    auto *label = root->findChild<QQuickItem *>(QStringLiteral("sizeLabel"));
    QVERIFY(label);
    // The label reads width x height of the selection.
    QCOMPARE(label->property("text").toString(), QStringLiteral("1280x720"));
    for (const auto &[name, value] : writes)
        QCOMPARE(root->property(name).toInt(), value);

    root->setProperty("actionMenuVisible", false);
    QVERIFY(!menu->isVisible());
    QVERIFY2(g_messages.isEmpty(), qPrintable(g_messages.join('\n')));
}

// The overlay connects the root's signals by their exact signatures.
void TestScreenWidgetHost::signalsReachTheHostSlots()
{
    QQuickWidget *view = makeHost();
    QQuickItem *root = view->rootObject();
    QVERIFY(root);
    for (const char *signature : {"runScreen()", "runRec()", "reload()", "closeClicked()"}) {
        // indexOfSignal() takes the normalized signature and gives -1 when there is none; the
        // method-type check rules out a slot or plain method of that name.
        const int index = root->metaObject()->indexOfSignal(signature);
        QVERIFY2(index >= 0, signature);
        QCOMPARE(root->metaObject()->method(index).methodType(), QMetaMethod::Signal);
    }
}

// Hovering a button of the hosted content shows the content's own tooltip
// window centred over the button, in screen coordinates.
void TestScreenWidgetHost::toolTipOverTheHoveredButton()
{
    QQuickWidget *view = makeHost();
    // Placed off the origin, so screen coordinates differ from the view's own.
    view->move(40, 30);
    view->show();
    QVERIFY(QTest::qWaitForWindowExposed(view));
    QQuickItem *root = view->rootObject();
    QVERIFY(root);
    root->setProperty("selectRectangleWidth", 640);
    root->setProperty("selectRectangleHeight", 480);
    root->setProperty("actionMenuRectangleX", 200);
    root->setProperty("actionMenuRectangleY", 600);
    root->setProperty("actionMenuRectangleWidth", 344);
    root->setProperty("actionMenuRectangleHeight", 60);
    root->setProperty("actionMenuVisible", true);

    auto *tip = root->findChild<QQuickWindow *>(QStringLiteral("helpToolTipByScreen"));
    QVERIFY(tip);
    QVERIFY(!tip->isVisible());
    // Camera button: 10 + 21 from the menu's left, 9 + 21 from its top.
    const QPoint centre(200 + 31, 600 + 30);
    // Starting 40 px up and left of the centre, outside the button, makes the second move enter it
    // and hover.
    QTest::mouseMove(view, centre - QPoint(40, 40));
    QTest::mouseMove(view, centre);
    QTRY_VERIFY_WITH_TIMEOUT(tip->isVisible(), 5000);
    QCOMPARE(tip->property("text").toString(), QStringLiteral("Take a screenshot"));
    const QPoint buttonTopLeft = view->mapToGlobal(QPoint(200 + 10, 600 + 9));
    // With the view's contents at (40, 30) on screen, the button's top-left is (250, 639); a tip
    // 120 wide then sits at x 211, centred on the button's 21 px half width.
    QCOMPARE(tip->x(), qFloor(buttonTopLeft.x() + 21 - tip->width() / 2.0));
    // The tip's bottom edge is 5 px below the button's top, so it overlaps the button slightly.
    QCOMPARE(tip->y(), buttonTopLeft.y() - tip->height() + 5);

    // The overlay clears its selection when it closes: the tooltip goes too.
    root->setProperty("actionMenuVisible", false);
    // Hidden at once, without waiting.
    QVERIFY(!tip->isVisible());
}

QTEST_MAIN(TestScreenWidgetHost)
#include "tst_screenwidget_host.moc"
