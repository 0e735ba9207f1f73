// Entry of the settings-parts QML tests: the QML harness plus "keyEvents",
// which sends key events to a window the way X11 delivers them, auto-repeat
// flag included, and "logLines", the debug lines logged so far.
#include "tests/qml/harness/qmlharness.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QtQuickTest>

class KeyEvents : public QObject
{
    Q_OBJECT
public:
    explicit KeyEvents(QObject *parent = nullptr) : QObject(parent) {}

    // Sends one key press or release to the window of `item`, where the
    // item with the active focus receives it. False when there is no window.
    Q_INVOKABLE bool send(QQuickItem *item, bool press, int key, int modifiers, bool autoRepeat)
    {
        if (!item || !item->window())
            return false;
        const QString text = key >= Qt::Key_Space && key <= Qt::Key_AsciiTilde && !(modifiers & Qt::ControlModifier)
                                 ? QString(QChar(key)).toLower()
                                 : QString();
        QKeyEvent event(press ? QEvent::KeyPress : QEvent::KeyRelease, key, Qt::KeyboardModifiers(modifiers), text,
                        autoRepeat);
        QCoreApplication::sendEvent(item->window(), &event);
        return true;
    }
};

// The messages logged since the last clear(), each passed on as well. One
// for the whole run.
class LogLines : public QObject
{
    Q_OBJECT
public:
    explicit LogLines(QObject *parent = nullptr) : QObject(parent) { s_self = this; }
    ~LogLines() override { s_self = nullptr; }

    // In front of the handler the test runner installs for each test file.
    static void install()
    {
        const QtMessageHandler previous = qInstallMessageHandler(&LogLines::handle);
        if (previous != &LogLines::handle)
            s_previous = previous;
    }

    Q_INVOKABLE QStringList lines() const { return m_lines; }
    Q_INVOKABLE void clear() { m_lines.clear(); }

private:
    static void handle(QtMsgType type, const QMessageLogContext &context, const QString &message)
    {
        if (s_self)
            s_self->m_lines << message;
        if (s_previous)
            s_previous(type, context, message);
    }

    static inline LogLines *s_self = nullptr;
    static inline QtMessageHandler s_previous = nullptr;
    QStringList m_lines;
};

class Setup : public QObject
{
    Q_OBJECT
public slots:
    void applicationAvailable() { m_harness.applicationAvailable(); }
    void qmlEngineAvailable(QQmlEngine *engine)
    {
        m_harness.qmlEngineAvailable(engine);
        engine->rootContext()->setContextProperty(QStringLiteral("keyEvents"), new KeyEvents(engine));
        LogLines::install();
        engine->rootContext()->setContextProperty(QStringLiteral("logLines"), &m_log);
    }

private:
    QmlHarness m_harness;
    LogLines m_log;
};

int main(int argc, char **argv)
{
    QmlHarness::prepareEnvironment();
    Setup setup;
    return quick_test_main_with_setup(argc, argv, "vellaro_qml", QUICK_TEST_SOURCE_DIR, &setup);
}

#include "settingspartsmain.moc"
