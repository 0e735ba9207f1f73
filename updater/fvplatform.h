#pragma once
#include <QObject>
#include <QString>

// The platform test of a feed enclosure. The feed speaks the peer's
// platform names; this build installs the Windows 64-bit enclosure.
class FvPlatform : public QObject
{
    Q_OBJECT
public:
    static bool isCurrentPlatform(QString platform);
};
