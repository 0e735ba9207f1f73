/*
 * Declares the object pages reach as "api". Q_INVOKABLE makes each method callable by name from
 * the page's scripts over the web channel, and the four Q_PROPERTY entries expose values read
 * through the same invoke methods. These properties are CONSTANT and have no notify signal, so a
 * page is never told when the underlying value changes. Parameter defaults mark unset filters: 0
 * for unsigned bounds, -1 for durations and media, and empty text.
 */
#pragma once
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantList>

// Only a pointer is held, so a forward declaration is enough here.
class ApiCalls;

// What the gallery and player pages see as "api": the bridge's catalogue
// queries, file actions and notices, without the account's credentials
// (getters and setter), which only the account page is given. One per window,
// owned by it; every call goes to the process-wide ApiCalls.
class PageApiCalls : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString PlayerInfoStringValue READ invokePlayerInfoString CONSTANT)
    Q_PROPERTY(QString readMachineIdStringValue READ invokeGetMachineId CONSTANT)
    Q_PROPERTY(QString readFilesPathStringValue READ invokeGetFilesPath CONSTANT)
    Q_PROPERTY(QString readVersionStringValue READ invokeGetVersion CONSTANT)

public:
    PageApiCalls(ApiCalls *api, QObject *parent);

    Q_INVOKABLE QString invokeGalleryInfoSearch(uint date_min = 0, uint date_max = 0, int duration_min = -1,
                                                int duration_max = -1, uint fsize_min = 0, uint fsize_max = 0,
                                                QString text = QString(), int media = -1);
    Q_INVOKABLE uint invokeGalleryInfoSearchCount(uint date_min = 0, uint date_max = 0, int duration_min = -1,
                                                  int duration_max = -1, uint fsize_min = 0, uint fsize_max = 0,
                                                  QString text = QString(), int media = -1);
    // Defaults ask for descending order, a limit of 50000, starting at offset 0.
    Q_INVOKABLE bool invokeGalleryInfoSearchLimit(int order_by = 0, bool is_desc = true, uint limit = 50000,
                                                  uint offset = 0);
    Q_INVOKABLE QString invokeGalleryInfoItems(QVariantList items = QVariantList());
    Q_INVOKABLE QString invokeGalleryInfoAll();
    Q_INVOKABLE QString invokePlayerInfoString();
    Q_INVOKABLE QString invokeDeleteGalleryFiles(QVariantList deletions);
    Q_INVOKABLE QString invokeGalleryMassDelete(uint date_min = 0, uint date_max = 0, int duration_min = -1,
                                                int duration_max = -1, uint fsize_min = 0, uint fsize_max = 0,
                                                QString text = QString(), int media = -1,
                                                QVariantList exclusions = QVariantList());
    Q_INVOKABLE void invokeUpdatePseudoName(uint file_id, QString str);
    Q_INVOKABLE void invokeShareClicked(uint file_id);
    Q_INVOKABLE void invokeGetUploadUrl(uint file_id);
    Q_INVOKABLE bool getIsUploaded(uint file_id);
    Q_INVOKABLE QString getPseudoName(uint file_id);
    Q_INVOKABLE bool invokeOpenPlayer(uint file_id);
    Q_INVOKABLE bool invokeOpenImageEditor(uint file_id);
    Q_INVOKABLE void invokeSaveClicked(uint file_id);
    Q_INVOKABLE QString getSavePath(uint file_id);
    Q_INVOKABLE QString invokeGetMachineId();
    Q_INVOKABLE QString invokeGetFilesPath();
    Q_INVOKABLE QString invokeGetVersion();
    Q_INVOKABLE int invokeSignedInState();
    Q_INVOKABLE void invokeShowAuthMessage();
    Q_INVOKABLE void invokeShowPopUp(QString str);

private:
    // Becomes null if ApiCalls is destroyed first; every forwarding method checks it before use.
    QPointer<ApiCalls> api;
};
