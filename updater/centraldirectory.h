#pragma once
#include "updater/zipentry.h"

#include <QByteArray>
#include <QList>
#include <QString>

// The entries of an update archive's central directory, in its order. Stops
// at the first record that is not a central directory header; a record cut
// short by the end of the bytes is left out.
QList<ZipEntry> parseCentralDirectory(const QByteArray &centralDirectory);

// Whether the entry's ".newversion" file under root already holds the
// entry's new content (size and SHA-1); an entry without a digest never does.
bool isNewVersionFileValid(const ZipEntry &entry, const QString &rootDirectory);

// An archive entry name is a path below the installation: relative, without
// ".." or a drive, and nothing that resolves outside root.
bool isSafeEntryName(const QString &name, const QString &root);
