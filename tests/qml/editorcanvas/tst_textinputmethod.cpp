// Text typed through an input method (composition, then commit) reaches the
// text box like typed keys: the box holds the committed text, grows with it
// and records one history step when it is deselected.
#include "ui/dimensionsbase.h"

#include <QInputMethodEvent>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QtTest>

// Loads the real EditorCanvas.qml in a small window and drives it with a click and input-method
// events, then checks the text, the box size and the history.
class TestTextInputMethod : public QObject
{
    Q_OBJECT

public:
    // QTEST_MAIN calls initMain before it creates the application, so these variables are in place
    // before a platform plugin is picked.
    static void initMain()
    {
        // The offscreen platform and the software scene graph let the window be exposed and drawn
        // with no display and no GPU.
        qputenv("QT_QPA_PLATFORM", "offscreen");
        qputenv("QT_QUICK_BACKEND", "software");
    }

private slots:
    void compositionThenCommit();
};

void TestTextInputMethod::compositionThenCommit()
{
    QQmlEngine engine;
    engine.addImportPath("qrc:/qml");
    engine.addImportPath("qrc:/qml/Common");
    // Set before create(), since the loaded QML reads Dimensions while it is built; the engine
    // owns it as its parent.
    engine.rootContext()->setContextProperty("Dimensions", new DimensionsBase(&engine));
    QQmlComponent component(&engine);
    component.setData("import QtQuick 2.15\n"
                      "import QtQuick.Window 2.15\n"
                      "Window { width: 600; height: 400; visible: true\n"
                      "  property alias canvas: loader.item\n"
                      "  Loader { id: loader; anchors.fill: parent;"
                      "    source: 'qrc:/qml/Modules/ImageEditorEngin/EditorCanvas.qml' } }",
                      QUrl("qrc:/tst_textinputmethod.qml"));
    QScopedPointer<QObject> root(component.create());
    QVERIFY2(root, qPrintable(component.errorString()));
    auto *window = qobject_cast<QQuickWindow *>(root.data());
    QVERIFY(QTest::qWaitForWindowExposed(window));
    auto *canvas = root->property("canvas").value<QQuickItem *>();
    QVERIFY(canvas);
    // Set before the click below, after which editorItems must hold exactly one box.
    canvas->setProperty("editorItemName", "TextEditorItem.qml");
    canvas->setProperty("itemWidth", 60);
    canvas->setProperty("itemHeight", 60);
    QMetaObject::invokeMethod(canvas, "initHistory");

    QTest::mouseClick(window, Qt::LeftButton, Qt::NoModifier, QPoint(50, 50));
    // The focus change may land after the click returns, so this polls until the focused object is
    // the box's noteTextEdit.
    QTRY_VERIFY(window->focusObject() && window->focusObject()->objectName() == "noteTextEdit");
    QObject *edit = window->focusObject();

    // A preedit comes first and the commit follows with no preedit, so the text must hold only the
    // committed string; a leftover "ni" would fail the comparison.
    QInputMethodEvent preedit(QStringLiteral("ni"), {});
    QCoreApplication::sendEvent(edit, &preedit);
    QInputMethodEvent commit;
    commit.setCommitString(QStringLiteral("你好, Ωμέγα"));
    QCoreApplication::sendEvent(edit, &commit);
    QCOMPARE(edit->property("text").toString(), QStringLiteral("你好, Ωμέγα"));

    const QVariantList items = canvas->property("editorItems").toList();
    QCOMPARE(items.size(), 1);
    auto *box = items.first().value<QObject *>();
    const qreal implicitWidth = edit->property("implicitWidth").toReal();
    // The box spans the edit's implicit width plus this border on each side; the value comes from
    // a separate DimensionsBase, so the check assumes it scales 40 like the one in the context.
    const int border = DimensionsBase().x(40);
    QVariant state;
    QMetaObject::invokeMethod(box, "getState", Q_RETURN_ARG(QVariant, state));
    const QVariantMap map = state.toMap();
    QCOMPARE(map.value("p2x").toReal() - map.value("p1x").toReal(), implicitWidth + 2 * border);

    const int before = canvas->property("__history").toList().size();
    // Deselecting must add exactly one history entry, and polling allows it to arrive later; the
    // stored state then holds the committed text.
    QMetaObject::invokeMethod(canvas, "hideItemHandlers");
    QTRY_COMPARE(canvas->property("__history").toList().size(), before + 1);
    QMetaObject::invokeMethod(box, "getState", Q_RETURN_ARG(QVariant, state));
    QCOMPARE(state.toMap().value("text").toString(), QStringLiteral("你好, Ωμέγα"));
}

QTEST_MAIN(TestTextInputMethod)
#include "tst_textinputmethod.moc"
