#pragma once
#include "core/common.h"

#include <QMap>
#include <QString>
#include <QVariant>

class QAuthenticator;
class QNetworkAccessManager;
class QNetworkProxy;

// What the upload queue uses of its owner, the application controller. The
// queue reaches it through its QObject parent, so a queue without a parent (at
// start-up or after the controller has let it go) talks to nobody.
class IUploadQueueHost
{
public:
    virtual ~IUploadQueueHost() = default;

    // The network manager every request of the queue goes through; it carries
    // the proxy settings.
    virtual QNetworkAccessManager *serviceNetworkManager() = 0;

    // The controller's userActualized flag: the account information is current.
    virtual bool isUserActualized() const = 0;
    virtual void setUserActualized(bool actualized) = 0;

    // Sign-in state for the account box: 0 signed in, 1 not signed in, 2 offline.
    virtual void setTabIndex(int idx) = 0;

    // An account answer: its items as texts and the kind of request.
    virtual void setUserInfo2(QMap<QString, QString> &map, QMap<QString, QVariant> &extra,
                              QString serviceRequestType) = 0;

    virtual void serviceProxyAuthRequired(const QNetworkProxy &proxy, QAuthenticator *auth) = 0;

    // Lets the web pages see the queue's new credentials.
    virtual void updateUserState() = 0;

    // The controller's forced-pass flag: a pass asked for by the user or a
    // retry, which uploads even without automatic upload.
    virtual bool isManualUpload() const = 0;
    // The setting auto_upload is on and the user is signed in.
    virtual bool isAutoUploadAllowed() = 0;

    // A bottom notice (upload started, capture skipped).
    virtual void showPopupSkin(Common::MsgType msg, QString description) = 0;

    // Lets the user keep a copy of a capture before it is removed; returns
    // the saved path, empty when nothing was saved.
    virtual QString saveFileWithReformatting(QString filename, QString file_pseudoname, bool reformat) = 0;
};
