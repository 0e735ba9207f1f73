#pragma once
#include <QByteArray>
#include <QString>
#include <QtGlobal>

// One entry of the update archive's central directory, as the partial
// update plans it.
struct ZipEntry
{
    enum Status { Keep = 0, Install = 1, Download = 2 };

    QString name;
    quint32 compressedSize = 0;
    quint32 uncompressedSize = 0;
    quint16 method = 0;
    QByteArray sha1;
    quint32 localHeaderOffset = 0;
    int status = Keep;
    // "Version made by" (host in the high byte) and the external attributes
    // (Unix mode in the high 16 bits when made on Unix): the installed mode
    // of a new file, and links, which are never installed.
    quint16 madeBy = 0;
    quint32 externalAttributes = 0;
};
