/*
 * Loads the application's QML singletons into one QQmlEngine and checks them. The checks cover the
 * font table held by Appearance.fontInter, the lines that font loaders and singletons log, and the
 * Inter font files in the resources. main sets a fontconfig file and the offscreen platform before
 * QGuiApplication exists. initTestCase builds the engine, sets a DimensionsBase as the Dimensions
 * context property and creates the font table once. Every later test shares that engine, the fonts
 * object and the log captured during creation.
 */
#include "tests/fixtures/logcapture.h"
#include "ui/dimensionsbase.h"

#include <QFontDatabase>
#include <QFontInfo>
#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QtTest>
#include <memory>

// The QML foundation loaded as the windows load it: the font table of the
// singleton Appearance, with the system's own Inter hidden so that every font
// must come from the application's resources, and the singletons' lines.
class TestQmlFoundation : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void loadersReport();
    void fontTable_data();
    void fontTable();
    void failedLoadIsReportedOnce();
    void resourceFilesPresent_data();
    void resourceFilesPresent();
    void singletonsLogCompletionOnce();

private:
    // The inline QML gets a qrc base URL. On failure its errors go to the warning log and null is
    // returned; the caller owns any object created.
    QObject *create(const QByteArray &qml);

    std::unique_ptr<QQmlEngine> m_engine;
    // These are the lines logged while the font table was first created, kept for loadersReport.
    QStringList m_creationLog;
    QObject *m_fonts = nullptr;
};

QObject *TestQmlFoundation::create(const QByteArray &qml)
{
    QQmlComponent component(m_engine.get());
    component.setData(qml, QUrl("qrc:/test.qml"));
    QObject *object = component.create();
    if (!object)
        qWarning() << component.errors();
    return object;
}

void TestQmlFoundation::initTestCase()
{
    // Inter must be absent beforehand, or the loader and style checks could pass using a system
    // font.
    QVERIFY(!QFontDatabase::families().contains("Inter"));
    m_engine = std::make_unique<QQmlEngine>();
    m_engine->addImportPath("qrc:/qml");
    LogCapture quiet;
    // The DimensionsBase is parented to the engine. Its construction lines are captured and then
    // cleared, so m_creationLog holds only QML creation lines.
    m_engine->rootContext()->setContextProperty("Dimensions", new DimensionsBase(m_engine.get()));
    quiet.clear();
    QObject *holder = create("import QtQuick 2.15\nimport Singletons 1.0\n"
                             "Item { property var fonts: Appearance.fontInter }");
    QVERIFY(holder);
    // Reparenting to the engine keeps the holder, and the fonts object it exposes, alive across
    // all tests.
    holder->setParent(m_engine.get());
    m_fonts = holder->property("fonts").value<QObject *>();
    QVERIFY(m_fonts);
    m_creationLog = quiet.lines();
}

void TestQmlFoundation::loadersReport()
{
    // Each of the five loaders reports ready once, and no failure line appears.
    QCOMPARE(m_creationLog.count("Font Component.onCompleted Inter , ready: true"), 5);
    for (const QString &line : m_creationLog)
        QVERIFY2(!line.contains("with load font"), qPrintable(line));
    QVERIFY(QFontDatabase::families().contains("Inter"));
    // After loading, Inter offers exactly these five styles in this order.
    QCOMPARE(QFontDatabase::styles("Inter"),
             (QStringList{"Bold", "Regular", "Medium", "Light", "Semi Bold"}));
    for (const char *alias : {"bold", "regular", "medium", "light"})
        QCOMPARE(m_fonts->property(alias).toString(), QString("Inter"));
    QCOMPARE(m_fonts->property("lineHeight").toDouble(), 0.82);
}

void TestQmlFoundation::fontTable_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("pixelSize");
    QTest::addColumn<QString>("style");
    QTest::addColumn<bool>("underline");
    // Expected pixel sizes come from DimensionsBase::x, so each name's number is in design units.
    // For example regular30 means 30 * 0.4 = 12 pixels.
    auto row = [](const QString &name, int units, const QString &style, bool underline = false) {
        QTest::newRow(qPrintable(name)) << name << DimensionsBase().x(units) << style << underline;
    };
    // This keeps the screen report of each DimensionsBase built per row out of the output.
    LogCapture quiet;
    for (int n : {10, 11, 12, 13, 14, 16, 26})
        row(QString("light%1").arg(n), n, "Light");
    for (int n : {8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 20, 22, 24, 26, 28, 30, 32, 34, 38, 46, 60})
        row(QString("regular%1").arg(n), n, "Regular");
    row("regular30Underline", 30, "Regular", true);
    for (int n : {16, 20, 28, 30, 33, 35, 38, 42, 62, 65, 70})
        row(QString("regularBold%1").arg(n), n, "Bold");
    for (int n : {9, 12, 13, 14, 15, 16, 18, 20, 21, 22, 24, 30})
        row(QString("medium%1").arg(n), n, "Medium");
    row("medium14Underline", 14, "Medium", true);
    for (int n : {11, 20, 21})
        row(QString("semiBold%1").arg(n), n, "Semi Bold");
}

void TestQmlFoundation::fontTable()
{
    QFETCH(QString, name);
    QFETCH(int, pixelSize);
    QFETCH(QString, style);
    QFETCH(bool, underline);
    const QVariant value = m_fonts->property(qPrintable(name));
    QVERIFY2(value.isValid(), "no such font in the table");
    const QFont font = value.value<QFont>();
    QCOMPARE(font.family(), QString("Inter"));
    QCOMPARE(font.pixelSize(), pixelSize);
    QCOMPARE(font.underline(), underline);
    const QFontInfo info(font);
    QCOMPARE(info.family(), QString("Inter"));
    QCOMPARE(info.styleName(), style);
    // QFontInfo::bold() is true for weights above Normal, so Medium counts as bold while Light and
    // Regular do not.
    QCOMPARE(info.bold(), style == "Bold" || style == "Semi Bold" || style == "Medium");
}

void TestQmlFoundation::failedLoadIsReportedOnce()
{
    LogCapture log;
    // The source names a file that is not in the resources. The failure line appears once, and the
    // completion line shows an empty family with ready false.
    std::unique_ptr<QObject> loader(create(
        "import FontInter 1.0\nFontLoaderBase { source: \"qrc:/qml/FontInter/Missing.ttf\" }"));
    QVERIFY(loader);
    QCOMPARE(log.lines().count("with load font "), 1);
    QVERIFY(log.lines().contains("Font Component.onCompleted  , ready: false"));
}

void TestQmlFoundation::resourceFilesPresent_data()
{
    QTest::addColumn<QString>("file");
    // Ten files are expected, including the variable font.
    for (const char *face : {"Black", "Bold", "ExtraBold", "ExtraLight", "Light", "Medium",
                             "Regular", "SemiBold", "Thin", "VariableFont_slnt,wght"})
        QTest::newRow(face) << QString(":/qml/FontInter/Inter-%1.ttf").arg(face);
}

void TestQmlFoundation::resourceFilesPresent()
{
    QFETCH(QString, file);
    QFile f(file);
    QVERIFY(f.open(QIODevice::ReadOnly));
    // A file of 100000 bytes or less fails.
    QVERIFY(f.size() > 100000);
}

void TestQmlFoundation::singletonsLogCompletionOnce()
{
    LogCapture log;
    // UI and Enums appear twice in the list, yet each listed singleton must log onCompleted once.
    std::unique_ptr<QObject> user(create(
        "import QtQuick 2.15\nimport ComponentsBase 1.0\nimport Singletons 1.0\n"
        "Item { property var all: [UI, Utils, AppHelper, Enums, EditorSettingsManager, Configuration,"
        " UI, Enums] }"));
    QVERIFY(user);
    const QStringList expected{"UI.onCompleted", "Utils.onCompleted", "AppHelper.onCompleted",
                               "Enums.onCompleted", "EditorSettingsManager.onCompleted"};
    for (const QString &line : expected)
        QCOMPARE(log.lines().count(line), 1);
    // Appearance was created before: its fonts load once per engine.
    QCOMPARE(log.lines().filter("Font Component.onCompleted").size(), 0);
    std::unique_ptr<QObject> again(create(
        "import QtQuick 2.15\nimport ComponentsBase 1.0\nimport Singletons 1.0\n"
        "Item { property var all: [UI, Utils, Appearance.fontInter] }"));
    QVERIFY(again);
    // A second component using the same singletons adds no lines, so the count stays at the five
    // above.
    QCOMPARE(log.lines().size(), expected.size());
}

int main(int argc, char **argv)
{
    // Both variables are set before QGuiApplication is built, because the platform and fonts are
    // set up during its construction.
    qputenv("FONTCONFIG_FILE", VELLARO_SOURCE_DIR "/tests/unit/ui/fonts-without-inter.conf");
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    TestQmlFoundation tc;
    return QTest::qExec(&tc, argc, argv);
}

#include "tst_qmlfoundation.moc"
