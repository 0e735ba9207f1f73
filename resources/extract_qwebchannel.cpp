// Build-time helper: writes the web-channel client script that Qt WebChannel
// carries in its own resources to the file named by argv[1], so the
// application can embed it as ":/qwebchannel.js".
#include <QCoreApplication>
#include <QFile>
#include <QWebChannel>

#include <cstdio>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: extract_qwebchannel OUTPUT\n");
        return 2;
    }
    // Using the library keeps the linker from dropping it, and with it the
    // resource the script is read from.
    QWebChannel channel;
    QFile in(QStringLiteral(":/qtwebchannel/qwebchannel.js"));
    if (!in.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "extract_qwebchannel: the Qt WebChannel script is missing\n");
        return 1;
    }
    const QByteArray script = in.readAll();
    QFile out(QString::fromLocal8Bit(argv[1]));
    if (script.isEmpty() || !out.open(QIODevice::WriteOnly | QIODevice::Truncate)
        || out.write(script) != script.size() || !out.flush()) {
        std::fprintf(stderr, "extract_qwebchannel: cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
