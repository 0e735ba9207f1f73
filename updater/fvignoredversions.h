#pragma once
#include <QObject>
#include <QString>
#include <string>
#include <vector>

// Version texts are compared as UTF-8 bytes split into runs of digits, runs
// of letters and single separators.
enum VersionPartClass { VersionPartDigits = 0, VersionPartLetters = 1, VersionPartSeparator = 2 };

// -1 when A is older than B, 0 when they count as equal, 1 when A is newer.
int CompareVersions(std::string versionA, std::string versionB);
std::vector<std::string> splitVersionParts(std::string version);
int versionPartClass(std::string part);

// The versions the update check must not propose: the running one, the one
// the user skipped last, and everything not newer than the running one.
class FVIgnoredVersions : public QObject
{
    Q_OBJECT
public:
    static bool isIgnored(QString version);
    static void rememberSkippedVersion(QString version);
};
