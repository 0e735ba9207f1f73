// Proves a web page in a QtWebEngine view reaches a C++ slot over the web
// channel in the test world (root, no GPU).
#include <QApplication>
#include <QWebChannel>
#include <QWebEnginePage>
#include <QWebEngineView>
#include <QtTest>

// The object the page calls. received keeps the last text passed to hello and is polled by the
// test.
class Bridge : public QObject
{
    Q_OBJECT
public:
    QString received;
public slots:
    void hello(const QString &text) { received = text; }
};

class TestWebChannel : public QObject
{
    Q_OBJECT
private slots:
    void pageCallsSlot();
};

void TestWebChannel::pageCallsSlot()
{
    Bridge bridge;
    QWebChannel channel;
    // The registered name "api" is the one the page script looks up as ch.objects.api.
    channel.registerObject("api", &bridge);
    QWebEngineView view;
    view.page()->setWebChannel(&channel);
    // The page computes 1 + 1 itself, so a received "from page 2" proves its script actually ran
    // rather than echoing a literal.
    const QString html = R"(<html><head><script src="qrc:///qtwebchannel/qwebchannel.js"></script></head>
<body><script>
new QWebChannel(qt.webChannelTransport, function(ch) { ch.objects.api.hello("from page " + (1 + 1)); });
</script></body></html>)";
    view.setHtml(html, QUrl("qrc:/test.html"));
    view.resize(200, 100);
    view.show();
    // Spins the event loop for up to 30 seconds, giving the web engine time to start without a
    // GPU.
    QTRY_COMPARE_WITH_TIMEOUT(bridge.received, QString("from page 2"), 30000);
}

int main(int argc, char *argv[])
{
    // Set before the application object exists, which is why main is written by hand instead of
    // using a test macro.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    TestWebChannel t;
    return QTest::qExec(&t, argc, argv);
}
#include "tst_webchannel.moc"
