// The contract between the web pages and the application: every `api.X` and
// `player.X` a page script uses exists on the object published to it, and
// every page function the application runs is defined in that page's scripts.
// Checks whatever pages exist in web/.
#include "gallery/apicallsplayer.h"
#include "gallery/pageapicalls.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QMetaMethod>
#include <QRegularExpression>
#include <QtTest>

namespace {

const QString kWeb = QStringLiteral(VELLARO_SOURCE_DIR "/web");

// The frame of the player runs without the channel: its own `player` is the
// video player.
bool isFrameScript(const QString &relative)
{
    return relative == QLatin1String("html5.html") || relative == QLatin1String("assets/js/player.js");
}

QString read(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

// Page scripts (HTML and JavaScript) with the channel, by path under web/.
QMap<QString, QString> pageScripts()
{
    QMap<QString, QString> scripts;
    QDirIterator it(kWeb, {QStringLiteral("*.html"), QStringLiteral("*.js")}, QDir::Files,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QString relative = QDir(kWeb).relativeFilePath(path);
        if (!isFrameScript(relative))
            scripts.insert(relative, read(path));
    }
    return scripts;
}

bool publishes(const QMetaObject *mo, const QString &name)
{
    if (mo->indexOfProperty(name.toLatin1()) >= 0)
        return true;
    for (int i = 0; i < mo->methodCount(); ++i) {
        const QMetaMethod m = mo->method(i);
        if (m.access() == QMetaMethod::Public && m.methodType() != QMetaMethod::Constructor
            && QString::fromLatin1(m.name()) == name)
            return true;
    }
    return false;
}

bool defines(const QString &script, const QString &function)
{
    return QRegularExpression(QStringLiteral("(function\\s+%1\\s*\\(|\\b%1\\s*=\\s*function)")
                                  .arg(QRegularExpression::escape(function)))
        .match(script)
        .hasMatch();
}

} // namespace

class TestWebContract : public QObject
{
    Q_OBJECT
private slots:
    void pagesCallOnlyWhatIsPublished();
    void pageFunctionsTheApplicationRunsExist_data();
    void pageFunctionsTheApplicationRunsExist();
};

void TestWebContract::pagesCallOnlyWhatIsPublished()
{
    const QMap<QString, QString> scripts = pageScripts();
    if (scripts.isEmpty())
        QSKIP("no page with the channel yet");
    const QRegularExpression use(QStringLiteral("\\b(api|player)\\.([A-Za-z_]\\w*)"));
    QStringList missing;
    int uses = 0;
    for (auto it = scripts.cbegin(); it != scripts.cend(); ++it) {
        for (auto m = use.globalMatch(it.value()); m.hasNext();) {
            const auto match = m.next();
            const QMetaObject *mo = match.captured(1) == QLatin1String("api") ? &PageApiCalls::staticMetaObject
                                                                               : &ApiCallsPlayer::staticMetaObject;
            ++uses;
            if (!publishes(mo, match.captured(2)))
                missing << it.key() + QStringLiteral(": ") + match.captured(0);
        }
    }
    QVERIFY(uses > 0);
    QVERIFY2(missing.isEmpty(), qPrintable(missing.join(QLatin1Char('\n'))));
}

void TestWebContract::pageFunctionsTheApplicationRunsExist_data()
{
    QTest::addColumn<QString>("page");
    QTest::addColumn<QString>("function");
    for (const char *f : {"callbackUpdateFileId", "callbackRemoveFileId", "callbackUploadedFileId",
                          "callbackRefreshGallery"})
        QTest::newRow(f) << QStringLiteral("galleryweb.html") << QString::fromLatin1(f);
    QTest::newRow("player") << QStringLiteral("playerweb.html") << QStringLiteral("callbackUploadedFileId");
}

void TestWebContract::pageFunctionsTheApplicationRunsExist()
{
    QFETCH(QString, page);
    QFETCH(QString, function);
    if (!QFile::exists(kWeb + QLatin1Char('/') + page))
        QSKIP("the page does not exist yet");
    // The page's own text and the scripts it loads from web/.
    const QString html = read(kWeb + QLatin1Char('/') + page);
    QString all = html;
    const QRegularExpression src(QStringLiteral("<script[^>]*\\bsrc=\"([^\":]+)\""));
    for (auto m = src.globalMatch(html); m.hasNext();)
        all += read(kWeb + QLatin1Char('/') + m.next().captured(1).section(QLatin1Char('?'), 0, 0));
    QVERIFY2(defines(all, function), qPrintable(page + QStringLiteral(" lacks ") + function));
}

QTEST_GUILESS_MAIN(TestWebContract)
#include "tst_webcontract.moc"
