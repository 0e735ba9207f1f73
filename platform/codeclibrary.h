#pragma once
#include <QString>

// The add-on H.264 codec library loaded at run time from beside the
// executable, for its version.
namespace platform {

// The library's file name next to the executable.
QString openH264LibraryName();

struct CodecLibraryVersion {
    enum Status { Ok, LoadFailed, NoVersionFunctions };
    Status status = LoadFailed;
    QString error;         // the loader's message when loading failed
    bool extended = false; // read through the extended version function
    unsigned major = 0, minor = 0, revision = 0, reserved = 0;
};

// Loads the library at this absolute path (never through a search), reads
// its version and unloads it again.
CodecLibraryVersion openH264Version(const QString &path);

} // namespace platform
