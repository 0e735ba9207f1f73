// qmlshot: renders a QML file to a PNG for review, with the application's QML
// modules, fonts and images and the test harness's context objects.
//
//   qmlshot [--out file.png] [--size WxH] [--wait ms] [--set name=value]... file.qml
//
// The root may be an Item (shown in a window of its size, or --size) or a
// Window. --set writes a root property before the object completes; values
// read as JSON where they parse (numbers, true, false, "text"), else as text.
// Run it under Xvfb: tests/env/with-x11.sh build/bin/qmlshot ...
#include "tests/qml/harness/qmlharness.h"

#include <QCommandLineParser>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQmlProperty>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTimer>
#include <cstdio>
#include <memory>

namespace {

QVariant parseValue(const QString &text)
{
    const QJsonDocument doc = QJsonDocument::fromJson(QByteArray("[") + text.toUtf8() + "]");
    if (!doc.isNull() && doc.array().size() == 1)
        return doc.array().at(0).toVariant();
    return text;
}

int fail(const QString &message)
{
    std::fprintf(stderr, "qmlshot: %s\n", qPrintable(message));
    return 1;
}

} // namespace

int main(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription("Renders a QML file to a PNG.");
    parser.addHelpOption();
    parser.addOption({"out", "PNG file to write (default: shot.png).", "file", "shot.png"});
    parser.addOption({"size", "Window size for an Item root, WxH.", "size"});
    parser.addOption({"wait", "Milliseconds to let the scene settle (default 500).", "ms", "500"});
    parser.addOption({"set", "Root property name=value (repeatable).", "assignment"});
    parser.addPositionalArgument("file", "QML file to render.");
    parser.process(app);
    if (parser.positionalArguments().size() != 1)
        parser.showHelp(2);

    QmlHarness harness;
    harness.applicationAvailable();
    QQmlEngine engine;
    harness.qmlEngineAvailable(&engine);

    QQmlComponent component(&engine, QUrl::fromLocalFile(parser.positionalArguments().first()));
    if (component.isError())
        return fail(component.errorString());
    QObject *root = component.beginCreate(engine.rootContext());
    if (!root)
        return fail(component.errorString());
    for (const QString &assignment : parser.values("set")) {
        const qsizetype eq = assignment.indexOf('=');
        if (eq <= 0)
            return fail("--set takes name=value: " + assignment);
        QQmlProperty property(root, assignment.left(eq));
        if (!property.isValid() || !property.write(parseValue(assignment.mid(eq + 1))))
            return fail("cannot set " + assignment);
    }
    component.completeCreate();

    std::unique_ptr<QQuickWindow> ownWindow;
    QQuickWindow *window = qobject_cast<QQuickWindow *>(root);
    if (!window) {
        auto *item = qobject_cast<QQuickItem *>(root);
        if (!item)
            return fail("the root is neither an Item nor a Window");
        ownWindow = std::make_unique<QQuickWindow>();
        item->setParentItem(ownWindow->contentItem());
        QSize size(qMax(1, int(item->width())), qMax(1, int(item->height())));
        if (parser.isSet("size")) {
            const QStringList wh = parser.value("size").split('x');
            if (wh.size() != 2)
                return fail("--size takes WxH");
            size = QSize(wh.at(0).toInt(), wh.at(1).toInt());
            item->setSize(size);
        }
        ownWindow->resize(size);
        window = ownWindow.get();
    }
    window->show();

    int status = 0;
    QTimer::singleShot(parser.value("wait").toInt(), &app, [&] {
        const QImage image = window->grabWindow();
        if (image.isNull() || !image.save(parser.value("out"), "PNG"))
            status = fail("could not grab or write " + parser.value("out"));
        app.exit();
    });
    app.exec();
    delete root;
    return status;
}
