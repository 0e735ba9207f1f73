#include "ui/viewmodeleditor.h"

#include <QtMath>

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

// A pixel of premultiplied colour c and alpha a reads c over black (or c
// with its alpha where the grab keeps one) and c + (255 - a) over white: the
// lift the white gives, averaged over the channels against rounding, is what
// shows through. A pixel that reads alike on both is opaque; one that
// reads black, then white, is fully transparent.
QImage Editor::transparentGrab(const QImage &asDrawn, const QImage &overWhite) const
{
    if (asDrawn.isNull() || asDrawn.size() != overWhite.size())
        return QImage();
    QImage result = asDrawn.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    const QImage backed = overWhite.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < result.height(); ++y) {
        auto *out = reinterpret_cast<QRgb *>(result.scanLine(y));
        const auto *over = reinterpret_cast<const QRgb *>(backed.constScanLine(y));
        for (int x = 0; x < result.width(); ++x) {
            const QRgb drawn = out[x];
            const QRgb white = over[x];
            const int lift = qRound(
                ((qRed(white) - qRed(drawn)) + (qGreen(white) - qGreen(drawn)) + (qBlue(white) - qBlue(drawn))) / 3.0);
            const int alpha = qMin(qAlpha(drawn), qBound(0, 255 - lift, 255));
            out[x] = qRgba(qMin(qRed(drawn), alpha), qMin(qGreen(drawn), alpha), qMin(qBlue(drawn), alpha), alpha);
        }
    }
    return result;
}

} // namespace ViewModel
