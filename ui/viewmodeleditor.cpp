#include "ui/viewmodeleditor.h"

namespace ViewModel {

Editor::Editor(QObject *parent)
    : Base(parent)
{
}

void Editor::setIsEdited(bool val)
{
    if (m_isEdited == val)
        return;
    m_isEdited = val;
    emit isEditedChanged(val);
}

void Editor::setFile_id(uint val)
{
    if (m_fileId == val)
        return;
    m_fileId = val;
    emit file_idChanged(val);
}

// A renamed image counts as an edit.
void Editor::setFilename(QString filename)
{
    if (m_filename == filename)
        return;
    m_filename = filename;
    emit filenameChanged(filename);
    setIsEdited(true);
}

} // namespace ViewModel
