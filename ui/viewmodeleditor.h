#pragma once
#include "ui/viewmodelbase.h"

#include <QImage>
#include <QString>

namespace ViewModel {

// The state of one image-editor window.
class Editor : public Base
{
    Q_OBJECT
    Q_PROPERTY(bool isEdited READ isEdited WRITE setIsEdited NOTIFY isEditedChanged)
    Q_PROPERTY(uint file_id READ file_id WRITE setFile_id NOTIFY file_idChanged)
    Q_PROPERTY(QString filename READ filename WRITE setFilename NOTIFY filenameChanged)

public:
    explicit Editor(QObject *parent = nullptr);

    bool isEdited() const { return m_isEdited; }
    uint file_id() const { return m_fileId; }
    QString filename() const { return m_filename; }

    // The editor window calls the application controller itself.
    Q_INVOKABLE void linkToClipboard() {}
    Q_INVOKABLE void copy() {}
    Q_INVOKABLE void save() {}
    Q_INVOKABLE void deleteImage() {}

    // Reads the picture the window shows and keeps it for the hand-over, so
    // a later screenshot written to the same file changes nothing here; an
    // empty path lets it go. False when it cannot be read.
    Q_INVOKABLE bool keepPicture(const QString &path);
    // The picture handed over: `width` x `height` picture pixels,
    // transparent but for the kept picture at its own pixels, its corner at
    // (pictureX, pictureY), with the drawings over everything. `drawings` is
    // an image address with base64 data, as a canvas gives it, whose pixels
    // are picture pixels from the corner; what it holds beyond the size is
    // left out.
    Q_INVOKABLE QImage handOverPicture(const QString &drawings, int width, int height, int pictureX,
                                       int pictureY) const;

public slots:
    void setIsEdited(bool val);
    void setFile_id(uint val);
    void setFilename(QString filename);

signals:
    void isEditedChanged(bool val);
    void file_idChanged(uint val);
    void filenameChanged(QString filename);

private:
    bool m_isEdited = false;
    uint m_fileId = 0;
    QString m_filename;
    QImage m_picture;
};

} // namespace ViewModel
