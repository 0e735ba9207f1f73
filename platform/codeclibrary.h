#pragma once
#include <QString>

// The add-on H.264 codec library loaded at run time from beside the
// executable, for its version.
namespace platform {

struct CodecLibraryVersion {
    bool loaded = false;
    unsigned major = 0, minor = 0, revision = 0, reserved = 0;
};

// Loads "libopenh264.so" from dir (only from there) and asks its version.
CodecLibraryVersion openH264Version(const QString &dir);

} // namespace platform
