// A plain QWebEngineView window, nothing around it, showing the player page
// as the player window does: the page gets "api" and "player" objects that
// answer its two questions (which file, and the file's catalogue row) from the
// command line. Used by the web-window cost benchmark as its baseline: what
// the web engine costs for the same page at the same size.
//
//   vellaro-webview-bare --page DIR/playerweb.html --size 958x456
//       --files-path DIR --row '{"file_name":"a.mp4",...}'
#include "platform/scenegraphbackend.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QWebChannel>
#include <QWebEnginePage>
#include <QWebEngineView>

#include <cstdio>

namespace {

class BareApi : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString readFilesPathStringValue READ filesPath CONSTANT)
public:
    BareApi(QString filesPath, QJsonObject row) : m_filesPath(std::move(filesPath)), m_row(std::move(row)) {}
    QString filesPath() const { return m_filesPath; }
    Q_INVOKABLE QString invokeGalleryInfoItems(QVariantList)
    {
        return QString::fromUtf8(QJsonDocument(QJsonArray {m_row}).toJson());
    }

private:
    QString m_filesPath;
    QJsonObject m_row;
};

class BarePlayer : public QObject
{
    Q_OBJECT
    Q_PROPERTY(uint readFileId READ fileId CONSTANT)
public:
    explicit BarePlayer(uint id) : m_id(id) {}
    uint fileId() const { return m_id; }

private:
    uint m_id;
};

} // namespace

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    // The same scene graph as the application's, so the baseline is the same view.
    std::fprintf(stderr, "webview-bare: %s\n", qPrintable(platform::describe(platform::chooseSceneGraphBackend())));
    QCommandLineParser parser;
    parser.addHelpOption();
    parser.addOption({"page", "The local page to show.", "path"});
    parser.addOption({"size", "The view's size, WxH.", "size", "958x456"});
    parser.addOption({"pos", "The window's place, X,Y.", "pos", "0,0"});
    parser.addOption({"files-path", "The captures' folder the page is told.", "path"});
    parser.addOption({"row", "The catalogue row (a JSON object) the page is answered.", "json", "{}"});
    parser.process(app);

    const QStringList size = parser.value("size").split(QLatin1Char('x'));
    const QStringList pos = parser.value("pos").split(QLatin1Char(','));
    const QJsonObject row = QJsonDocument::fromJson(parser.value("row").toUtf8()).object();
    if (!parser.isSet("page") || size.size() != 2 || pos.size() != 2) {
        std::fprintf(stderr, "webview-bare: --page and a size WxH are needed\n");
        return 2;
    }

    QWebEngineView view;
    BareApi api(parser.value("files-path"), row);
    BarePlayer player(row.value(QStringLiteral("file_id")).toInt());
    QWebChannel channel;
    channel.registerObject(QStringLiteral("api"), &api);
    channel.registerObject(QStringLiteral("player"), &player);
    view.page()->setWebChannel(&channel);
    view.setGeometry(pos[0].toInt(), pos[1].toInt(), size[0].toInt(), size[1].toInt());
    QObject::connect(view.page(), &QWebEnginePage::loadFinished,
                     [](bool ok) { std::fprintf(stderr, "webview-bare: loaded %d\n", ok ? 1 : 0); });
    view.load(QUrl::fromLocalFile(parser.value("page")));
    view.show();
    return app.exec();
}

#include "main.moc"
