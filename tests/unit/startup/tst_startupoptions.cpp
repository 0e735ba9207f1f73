// The command line and the environment of a start: which starts are delayed,
// what the options do to the environment.
#include "core/startupoptions.h"

#include <QTest>

// Every test reads the options through readStartupOptions and then checks both the returned struct
// and the process environment, because reading the options also changes the environment.
class TestStartupOptions : public QObject
{
    Q_OBJECT

private slots:
    // This runs before every test function and every data row. Clearing both variables keeps a
    // value written by one row from leaking into the next, such as a delay count rewritten to "0"
    // or the debugging variable set by -webdebug.
    void init()
    {
        qunsetenv("KWB_VELLARO_DELAYED");
        qunsetenv("QTWEBENGINE_REMOTE_DEBUGGING");
    }

    void delayed_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QVariant>("variable"); // null: unset
        QTest::addColumn<bool>("delayed");
        // This is the value the variable must hold after the read. A null QVariant means the
        // variable must still be unset.
        QTest::addColumn<QVariant>("variableAfter");
        const QStringList plain {"vellaro"};
        const QStringList option {"vellaro", "-delayed"};
        QTest::newRow("nothing") << plain << QVariant() << false << QVariant();
        QTest::newRow("option") << option << QVariant() << true << QVariant();
        // A positive decimal count delays the start and is reset to "0", not lowered by one: "2"
        // becomes "0", not "1". Zero, negative and non-numeric values leave the variable untouched
        // and the start not delayed.
        QTest::newRow("variable 2") << plain << QVariant("2") << true << QVariant("0");
        QTest::newRow("variable 1") << plain << QVariant("1") << true << QVariant("0");
        QTest::newRow("variable 0") << plain << QVariant("0") << false << QVariant("0");
        QTest::newRow("variable -1") << plain << QVariant("-1") << false << QVariant("-1");
        QTest::newRow("variable text") << plain << QVariant("abc") << false << QVariant("abc");
        QTest::newRow("variable empty") << plain << QVariant("") << false << QVariant("");
        // "0x2" counts as non-numeric, so only plain decimal text starts a delay.
        QTest::newRow("variable hex") << plain << QVariant("0x2") << false << QVariant("0x2");
        // With the option present, the variable "3" is still reset to "0".
        QTest::newRow("option and variable") << option << QVariant("3") << true << QVariant("0");
        // The option must match the whole argument exactly and with the same case, so "-delayedx"
        // and "-Delayed" are ignored.
        QTest::newRow("option as part") << QStringList {"vellaro", "-delayedx"} << QVariant() << false << QVariant();
        QTest::newRow("option case") << QStringList {"vellaro", "-Delayed"} << QVariant() << false << QVariant();
    }

    void delayed()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QVariant, variable);
        QFETCH(bool, delayed);
        QFETCH(QVariant, variableAfter);
        if (!variable.isNull())
            qputenv("KWB_VELLARO_DELAYED", variable.toString().toUtf8());
        QCOMPARE(readStartupOptions(arguments).delayed, delayed);
        // Presence is checked on its own so that a row expecting the variable to be unset is told
        // apart from one expecting an empty value.
        QCOMPARE(qEnvironmentVariableIsSet("KWB_VELLARO_DELAYED"), !variableAfter.isNull());
        if (!variableAfter.isNull())
            QCOMPARE(qEnvironmentVariable("KWB_VELLARO_DELAYED"), variableAfter.toString());
    }

    void webDebug()
    {
        // Without -webdebug the web context menu is suppressed and the debugging variable stays
        // unset.
        StartupOptions options = readStartupOptions({"vellaro"});
        QVERIFY(options.suppressWebContextMenu);
        QVERIFY(!qEnvironmentVariableIsSet("QTWEBENGINE_REMOTE_DEBUGGING"));

        // -webdebug turns suppression off and sets QTWEBENGINE_REMOTE_DEBUGGING to "54321". It
        // does not make the start delayed.
        options = readStartupOptions({"vellaro", "-webdebug"});
        QVERIFY(!options.suppressWebContextMenu);
        QCOMPARE(qEnvironmentVariable("QTWEBENGINE_REMOTE_DEBUGGING"), QStringLiteral("54321"));
        QVERIFY(!options.delayed);
    }

    void console()
    {
        QVERIFY(!readStartupOptions({"vellaro"}).console);
        QVERIFY(readStartupOptions({"vellaro", "-console"}).console);
    }
};

QTEST_GUILESS_MAIN(TestStartupOptions)
#include "tst_startupoptions.moc"
