/*
 * Keeps a web page on one local address. Main-frame navigation is allowed only to the stored page,
 * and subframes only to the listed frame addresses or about:blank, with query, fragment and user
 * info stripped before comparing. A clicked http or https link goes to the desktop's browser, and
 * every other navigation is refused and logged. A window the page asks for is replaced by a
 * short-lived page that passes its first web address outside and then deletes itself.
 * applySettings turns on a fixed list of attributes and turns off remote access for local content.
 */
#include "gallery/localwebpage.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDesktopServices>
#include <QWebEngineSettings>

namespace {

QUrl withoutExtras(const QUrl &url)
{
    return url.adjusted(QUrl::RemoveQuery | QUrl::RemoveFragment | QUrl::RemoveUserInfo);
}

bool isWebLink(const QUrl &url)
{
    return url.scheme() == QLatin1String("https") || url.scheme() == QLatin1String("http");
}

// Stands in for a window a page asks for: the first address it is sent to
// goes to the outside browser when it is a web link, and the page goes away.
class OutsideLinkPage : public QWebEnginePage
{
public:
    OutsideLinkPage(const char *logTag, QObject *parent) : QWebEnginePage(parent), logTag(logTag) {}

protected:
    bool acceptNavigationRequest(const QUrl &url, NavigationType, bool) override
    {
        if (isWebLink(url)) {
            qDebug() << logTag << "link opened outside:" << withoutExtras(url).toString();
            QDesktopServices::openUrl(url);
        }
        // Deletion is deferred because the page is still inside its own call. It runs on every
        // request, web link or not, so this page only ever serves one address.
        deleteLater();
        // Nothing loads here: the address has either been handed to the browser or dropped.
        return false;
    }

private:
    const char *logTag;
};

} // namespace

// Only the page is stripped here; frame addresses are stored as given, so they match only if they
// carry no query, fragment or user info.
LocalWebPage::LocalWebPage(const QUrl &page, const QList<QUrl> &frames, const char *logTag, QObject *parent)
    : QWebEnginePage(parent), page(withoutExtras(page)), frames(frames), logTag(logTag)
{
}

QUrl LocalWebPage::applicationFile(const QString &name)
{
    // applicationDirPath has no trailing separator, so the slash is added here.
    return QUrl::fromLocalFile(QCoreApplication::applicationDirPath() + QLatin1Char('/') + name);
}

void LocalWebPage::applySettings(QWebEnginePage *page)
{
    QWebEngineSettings *s = page->settings();
    const QWebEngineSettings::WebAttribute on[] = {
        QWebEngineSettings::AutoLoadImages,
        QWebEngineSettings::JavascriptEnabled,
        QWebEngineSettings::JavascriptCanOpenWindows,
        QWebEngineSettings::JavascriptCanAccessClipboard,
        QWebEngineSettings::LinksIncludedInFocusChain,
        QWebEngineSettings::LocalStorageEnabled,
        QWebEngineSettings::XSSAuditingEnabled,
        QWebEngineSettings::SpatialNavigationEnabled,
        QWebEngineSettings::LocalContentCanAccessFileUrls,
        QWebEngineSettings::HyperlinkAuditingEnabled,
        QWebEngineSettings::ScrollAnimatorEnabled,
        QWebEngineSettings::ErrorPageEnabled,
        QWebEngineSettings::PluginsEnabled,
        QWebEngineSettings::FullScreenSupportEnabled,
    };
    for (QWebEngineSettings::WebAttribute a : on)
        s->setAttribute(a, true);
    // Our pages need nothing from the network: a page holding the bridge
    // reads no remote address.
    s->setAttribute(QWebEngineSettings::LocalContentCanAccessRemoteUrls, false);
}

bool LocalWebPage::acceptNavigationRequest(const QUrl &url, NavigationType type, bool isMainFrame)
{
    const QUrl target = withoutExtras(url);
    if (isMainFrame ? target == page : (frames.contains(target) || url == QUrl(QStringLiteral("about:blank"))))
        return true;
    // A web address reached any other way (typed, scripted, redirected) is refused, not opened.
    if (type == NavigationTypeLinkClicked && isWebLink(url)) {
        qDebug() << logTag << "link opened outside:" << target.toString();
        QDesktopServices::openUrl(url);
        return false;
    }
    qDebug() << logTag << "navigation refused:" << target.toString();
    return false;
}

QWebEnginePage *LocalWebPage::createWindow(WebWindowType)
{
    // Parented to this page, so it is destroyed with it even if it never receives a navigation
    // request.
    return new OutsideLinkPage(logTag, this);
}
