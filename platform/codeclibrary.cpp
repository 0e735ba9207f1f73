/*
 * Reads the version of the OpenH264 library at an absolute path. The file is loaded with dlopen
 * and one of its version functions is called. It is then unloaded again. The result, or the
 * loader's message, goes back in a CodecLibraryVersion whose status starts as LoadFailed.
 */
#include "codeclibrary.h"

#include <QFile>
#include <dlfcn.h>

namespace platform {

namespace {
// As the library's own header declares them.
struct OpenH264Version
{
    unsigned int uMajor;
    unsigned int uMinor;
    unsigned int uRevision;
    unsigned int uReserved;
};
using GetCodecVersion = OpenH264Version (*)(void);
using GetCodecVersionEx = void (*)(OpenH264Version *);
} // namespace

QString openH264LibraryName()
{
    return QStringLiteral("libopenh264.so");
}

CodecLibraryVersion openH264Version(const QString &path)
{
    CodecLibraryVersion r;
    // A bare name would make dlopen search the library path, so only a path starting with a slash
    // is loaded; the status stays LoadFailed.
    if (!path.startsWith(QLatin1Char('/'))) {
        r.error = QStringLiteral("not an absolute path");
        return r;
    }
    // RTLD_NOW resolves every symbol at load, so a missing dependency fails here rather than at a
    // later call; RTLD_LOCAL keeps the library's symbols out of the global namespace.
    void *lib = ::dlopen(QFile::encodeName(path).constData(), RTLD_NOW | RTLD_LOCAL);
    if (!lib) {
        const char *err = ::dlerror();
        r.error = err ? QString::fromLocal8Bit(err) : QString();
        return r;
    }
    auto basic = reinterpret_cast<GetCodecVersion>(::dlsym(lib, "WelsGetCodecVersion"));
    auto extended = reinterpret_cast<GetCodecVersionEx>(::dlsym(lib, "WelsGetCodecVersionEx"));
    if (!basic && !extended) {
        r.status = CodecLibraryVersion::NoVersionFunctions;
    } else {
        OpenH264Version v{0, 0, 0, 0};
        // The extended function is preferred when the library exports both.
        if (extended) {
            extended(&v);
            r.extended = true;
        } else {
            v = basic();
        }
        r.status = CodecLibraryVersion::Ok;
        r.major = v.uMajor;
        r.minor = v.uMinor;
        r.revision = v.uRevision;
        r.reserved = v.uReserved;
    }
    ::dlclose(lib);
    return r;
}

} // namespace platform
