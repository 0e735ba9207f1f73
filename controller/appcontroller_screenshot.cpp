// AppController: screenshot actions (copy, save, share, delete) and the
// catalogue rows of a stored screenshot.
#include "appcontroller.h"
#include "savefolder.h"

#include "core/database.h"
#include "core/settingsmanager.h"
#include "core/systemprobes.h"
#include "gallery/apicalls.h"
#include "platform/servertime.h"
#include "recording/ffmpegmux.h"

#include <QClipboard>
#include <QCoreApplication>
#include <QDateTime>
#include <QDebug>
#include <QFileDialog>
#include <QFileInfo>
#include <QGuiApplication>
#include <QMessageBox>
#include <QRandomGenerator64>
#include <QRegExp>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariantList>

#include <memory>

namespace {

const char kTrue[] = "true";
const char kFalse[] = "false";

QString boolText(bool value)
{
    return QLatin1String(value ? kTrue : kFalse);
}

SettingsManager *settings()
{
    return SettingsManager::instance();
}

QString filesPath()
{
    return settings()->readSettingStr(QStringLiteral("files_path"));
}

bool signedIn()
{
    return settings()->readSettingBool(QStringLiteral("is_authenticated_user"));
}

// Crops the editor's grab to its picture, by where the editor says it lies,
// together with every pixel that is not fully transparent: the transparent
// margin goes, annotations reaching beyond the picture stay, and a picture
// with transparent edges of its own keeps its size. Tags the picture with the
// editor's pixel ratio.
QImage prepareImage(const QImage &image, float devicePixelRatio, const QRect &pictureRect)
{
    const QRect drawn = getBoundsWithoutColor(image, Qt::transparent);
    // Nothing drawn and no place given: a null rectangle, the whole grab.
    QImage prepared = image.copy(drawn | (pictureRect & image.rect()));
    prepared.setText(QStringLiteral("devicePixelRatio"), QString::number(double(devicePixelRatio), 'g', 6));
    return prepared;
}

// A display name becomes a file name inside the captures folder: anything
// that would act as a path separator or end the name early is replaced.
QString folderSafeName(QString name)
{
    for (QChar &c : name) {
        if (c == QLatin1Char('/') || c == QLatin1Char('\\') || c == QChar(0))
            c = QLatin1Char('_');
    }
    return name;
}

bool fileIdUsed(QSqlDatabase &db, quint32 fileId)
{
    QSqlQuery query(db);
    query.prepare(QStringLiteral("SELECT _rowid_ FROM files WHERE file_id = ?"));
    query.addBindValue(fileIdValue(fileId));
    return query.exec() && query.next();
}

} // namespace

uint AppController::recordingFileId()
{
    return coder ? uint(coder->fileId.load()) : 0u;
}

QString AppController::rewriteNameLineIfNeeded(QString name)
{
    QSqlDatabase db = threadDatabase();
    QString candidate = folderSafeName(name);
    for (;;) {
        QSqlQuery query(db);
        query.prepare(QStringLiteral("SELECT _rowid_ FROM files WHERE file_pseudoname = ?"));
        query.addBindValue(candidate);
        if (!query.exec() || !query.next())
            return candidate;

        QRegExp numbered(QStringLiteral("^(.+)\\s\\((\\d+)\\)$"));
        QString base = candidate;
        // Wider than int so that the largest int still counts on.
        qint64 n = 1;
        if (numbered.exactMatch(candidate)) {
            base = numbered.cap(1);
            n = qint64(numbered.cap(2).toInt()) + 1;
        }
        candidate = base + QStringLiteral(" (%1)").arg(n);
    }
}

void AppController::NewImageSaved(QString &imgName, bool to_share, uint f_id)
{
    Q_UNUSED(f_id);
    qDebug() << "[AC]: imgName:" << imgName;
    const QFileInfo finfo(filesPath() + QStringLiteral("/") + imgName);
    qDebug() << "[AC]: finfo.size:" << finfo.size();
    if (finfo.size() < 1)
        return;

    QSqlDatabase db = threadDatabase();
    quint32 fileId = 0;
    do {
        fileId = quint32(QRandomGenerator64::global()->generate());
    } while (fileId == 0 || fileIdUsed(db, fileId));
    qDebug() << "[AC]: new file ID:" << fileId;

    const qint64 size = finfo.size();
    QString pseudoName = imgName;
    const qsizetype dot = pseudoName.lastIndexOf(QLatin1Char('.'));
    if (dot >= 0)
        pseudoName.truncate(dot);

    // Both rows or neither: a lone segments row would be inherited by a later
    // file that happens to draw the same id.
    if (!db.transaction()) {
        qWarning() << "[AC]:" << "NewImageSaved" << "cannot start a transaction:" << db.lastError().text();
        return;
    }
    QSqlQuery segment(db);
    segment.prepare(QStringLiteral("INSERT INTO segments VALUES (?, ?, ?, ?, ?)"));
    segment.addBindValue(fileIdValue(fileId));
    segment.addBindValue(0);
    segment.addBindValue(size);
    segment.addBindValue(boolText(false));
    segment.addBindValue(0);
    bool ok = segment.exec();
    QString error = segment.lastError().text();
    if (ok) {
        QSqlQuery file(db);
        file.prepare(QStringLiteral("INSERT INTO files VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"));
        file.addBindValue(imgName);
        file.addBindValue(fileIdValue(fileId));
        file.addBindValue(QDateTime::currentSecsSinceEpoch());
        file.addBindValue(size);
        file.addBindValue(boolText(false));
        file.addBindValue(imgName);
        file.addBindValue(boolText(true));
        file.addBindValue(boolText(to_share));
        file.addBindValue(1);
        file.addBindValue(pseudoName);
        file.addBindValue(QStringLiteral(""));
        file.addBindValue(boolText(true));
        file.addBindValue(1);
        file.addBindValue(boolText(false));
        ok = file.exec();
        error = file.lastError().text();
    }
    if (!ok || !db.commit()) {
        if (ok)
            error = db.lastError().text();
        db.rollback();
        qWarning() << "[AC]:" << "NewImageSaved" << "catalogue insert failed:" << error;
        return;
    }

    if (to_share) {
        if (signedIn())
            activateUploader();
        else
            signUp();
    }
    noShareAfterUpload = !to_share;
    if (uiController)
        emit uiController->updateGallery(fileId);
}

void AppController::NewImageEditorUpdate(uint file_id)
{
    qDebug() << "[AC]:" << "NewImageEditorUpdate" << file_id;
    QSqlQuery query(threadDatabase());
    query.prepare(QStringLiteral("SELECT _rowid_, file_name FROM files WHERE file_id = ?"));
    query.addBindValue(fileIdValue(file_id));
    if (query.exec() && query.next() && isPlainFileName(query.value(1).toString())) {
        QString name = query.value(1).toString();
        qDebug() << "[AC]: file_name: " << name;
        QImage image(filesPath() + QStringLiteral("/") + name);
        if (uiController)
            uiController->showImageEditorDialog(&image, &name, file_id);
        return;
    }
    qDebug() << "[AC]: fileid " << file_id << " lookup error";
    QMessageBox::information(nullptr, QStringLiteral("File not found!"), QStringLiteral("File not found!"),
                             QMessageBox::Ok);
}

// The common tail of the image actions for a new or changed screenshot: the
// image is stored under its (already unique) display name and catalogued.
static void storeNewScreenshot(AppController *controller, const QImage &image, const QString &displayName,
                               bool to_share)
{
    QString name = displayName + QStringLiteral(".png");
    const QString path = filesPath() + QStringLiteral("/") + name;
    if (!image.save(path, "PNG"))
        qWarning() << "[AC]:" << "storeNewScreenshot" << "cannot write" << path;
    controller->NewImageSaved(name, to_share, 0);
}

void AppController::copyToClipboardClicked(QImage image, int id, bool isEdited, uint f_id, QString filename,
                                           float devicePixelRatio, QRect pictureRect)
{
    qDebug() << "[AC]:" << "copyToClipboardClicked" << ", isEdited:" << isEdited << "f_id:" << f_id;
    const QImage prepared = prepareImage(image, devicePixelRatio, pictureRect);
    // Another program may have taken the clipboard since our last X event.
    platform::catchUpServerTime();
    QGuiApplication::clipboard()->setImage(prepared, QClipboard::Clipboard);
    showPopup(Common::MsgCloud,
              QStringLiteral("The screenshot is copied to your clipboard.<br/><b>Press CTRL+V to paste it.</b>"));
    QCoreApplication::processEvents();
    if (isEdited || f_id == 0)
        storeNewScreenshot(this, prepared, rewriteNameLineIfNeeded(filename), false);
    emit hideImageEditorDialogSignal(id);
}

// An unchanged screenshot that is already catalogued: its share link when it
// is uploaded, otherwise it is queued for upload and sharing.
static void shareCatalogued(AppController *controller, uint f_id)
{
    if (!signedIn()) {
        controller->signUp();
        return;
    }
    if (!controller->apiCalls)
        return;
    if (controller->apiCalls->getIsUploaded(f_id))
        controller->apiCalls->invokeGetUploadUrl(f_id);
    else
        controller->apiCalls->invokeShareClicked(f_id);
}

void AppController::saveFileClicked(QImage image, int id, bool isEdited, uint f_id, QString filename,
                                    float devicePixelRatio, QRect pictureRect)
{
    qDebug() << "[AC]:" << "saveFileClicked" << ", isEdited:" << isEdited << "filename:" << filename;
    const QImage prepared = prepareImage(image, devicePixelRatio, pictureRect);
    QString out = QFileDialog::getSaveFileName(
        nullptr, QStringLiteral("Save file"),
        saveDialogSuggestion(settings()->readSettingStr(QStringLiteral("save_path")), filename + QStringLiteral(".png")),
        QStringLiteral("*.png"));
    qDebug() << "[AC]:" << "saveFileClicked" << " filename_out=" << out;
    if (out.isEmpty())
        return;

    if (!out.endsWith(QStringLiteral(".png"), Qt::CaseInsensitive))
        out += QStringLiteral(".png");
    const bool saved = prepared.save(out, "PNG");
    settings()->writeSetting(QStringLiteral("save_path"), QFileInfo(out).absolutePath());

    const bool newEntry = isEdited || f_id == 0;
    if (newEntry)
        filename = rewriteNameLineIfNeeded(filename);

    if (saved) {
        lastSavedFile = out;
        showPopup(Common::MsgStorageWithOpenLocation,
                  QStringLiteral("Your image %1 has been saved to computer.").arg(filename.toHtmlEscaped()));
    } else {
        qWarning() << "[AC]:" << "saveFileClicked" << "cannot write" << out;
        showPopup(Common::MsgWarning,
                  QStringLiteral("Saving %1 failed!").arg(QFileInfo(out).fileName().toHtmlEscaped()));
    }

    if (newEntry)
        storeNewScreenshot(this, prepared, filename, false);
    else
        shareCatalogued(this, f_id);
    emit hideImageEditorDialogSignal(id);
}

void AppController::shareClicked(QImage image, int id, bool isEdited, uint f_id, QString filename,
                                 float devicePixelRatio, QRect pictureRect)
{
    qDebug() << "[AC]:" << "shareClicked" << ", id: " << id << ", isEdited:" << isEdited << ", f_id: " << f_id
             << ", filename:" << filename;
    const QImage prepared = prepareImage(image, devicePixelRatio, pictureRect);
    if (!isEdited && f_id != 0) {
        shareCatalogued(this, f_id);
    } else {
        // A signed-out user's screenshot is kept unshared, and the sign-up
        // page opens instead.
        const bool share = signedIn();
        storeNewScreenshot(this, prepared, rewriteNameLineIfNeeded(filename), share);
        if (!share)
            signUp();
    }
    emit hideImageEditorDialogSignal(id);
}

void AppController::deleteFile(int id, uint f_id, QString filename)
{
    qDebug() << "[AC]:" << "deleteFile" << "id" << id << "filename" << filename;
    if (f_id != 0 && apiCalls) {
        // Other files' deletions pass by; only this file's removes its item,
        // and only once.
        auto connection = std::make_shared<QMetaObject::Connection>();
        QWeakPointer<UIController> ui = uiController.toWeakRef();
        *connection = connect(apiCalls, &ApiCalls::fileDeletedSuccessfully,
                              uiController ? static_cast<QObject *>(uiController.data())
                                           : static_cast<QObject *>(this),
                              [connection, ui, f_id](uint deleted) {
                                  if (deleted != f_id)
                                      return;
                                  QObject::disconnect(*connection);
                                  if (QSharedPointer<UIController> strong = ui.toStrongRef())
                                      emit strong->removeFromGallery(f_id);
                              });
        apiCalls->invokeDeleteGalleryFiles(QVariantList {QVariant(f_id)});
    }
    emit hideImageEditorDialogSignal(id);
}
