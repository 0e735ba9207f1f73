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

    // The editor's picture holder, grabbed once as drawn and once over an
    // opaque white backdrop, as one picture with its transparency: nothing
    // where nothing was drawn, whatever the first grab holds there (the
    // software scene graph grabs without an alpha channel, black).
    Q_INVOKABLE QImage transparentGrab(const QImage &asDrawn, const QImage &overWhite) const;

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
};

} // namespace ViewModel
