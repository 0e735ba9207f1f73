#include "ui/viewmodeleditor.h"

#include <QByteArray>
#include <QPainter>

namespace ViewModel {

Editor::Editor(QObject *parent)
    : Base(parent)
{
}

void Editor::setIsEdited(bool val)
{
    if (assign(m_isEdited, val))
        emit isEditedChanged(val);
}

void Editor::setFile_id(uint val)
{
    if (assign(m_fileId, val))
        emit file_idChanged(val);
}

// A renamed image counts as an edit.
void Editor::setFilename(QString filename)
{
    if (!assign(m_filename, filename))
        return;
    emit filenameChanged(filename);
    setIsEdited(true);
}

bool Editor::keepPicture(const QString &path)
{
    m_picture = path.isEmpty() ? QImage() : QImage(path);
    return !m_picture.isNull();
}

QImage Editor::handOverPicture(const QString &drawings, int width, int height, int pictureX, int pictureY) const
{
    if (width <= 0 || height <= 0)
        return QImage();
    QImage result(width, height, QImage::Format_ARGB32_Premultiplied);
    result.fill(Qt::transparent);
    QPainter painter(&result);
    // One pixel for one pixel: neither image may bring a scale of its own.
    if (!m_picture.isNull()) {
        QImage picture = m_picture;
        picture.setDevicePixelRatio(1);
        painter.drawImage(QPoint(pictureX, pictureY), picture);
    }
    const qsizetype comma = drawings.indexOf(QLatin1Char(','));
    QImage layer;
    if (comma >= 0 && drawings.left(comma).endsWith(QLatin1String(";base64")))
        layer.loadFromData(QByteArray::fromBase64(drawings.mid(comma + 1).toLatin1()));
    if (!layer.isNull()) {
        // A canvas that paints at its screen's pixels gives that many more:
        // brought back to one per unit, the drawings only (never the picture).
        if (layer.width() > width && layer.height() > height)
            layer = layer.scaled(layer.size() * (double(width) / layer.width()), Qt::IgnoreAspectRatio,
                                 Qt::SmoothTransformation);
        layer.setDevicePixelRatio(1);
        painter.drawImage(QPoint(0, 0), layer);
    }
    return result;
}

} // namespace ViewModel
