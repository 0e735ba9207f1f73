#include "ui/viewmodeleditor.h"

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

} // namespace ViewModel
