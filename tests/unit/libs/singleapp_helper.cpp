// An instance of a single-instance program, driven by tst_singleapp.
// Usage: singleapp_helper MESSAGE TIMEOUT [once|stay]
// Prints "running <0|1>", then sends MESSAGE and prints "sent <0|1>". When the
// message was not delivered and "once" is not given, it becomes the running
// instance: prints "listening" and "received <base64 of the UTF-8 text>" for
// each message, until it receives "quit". With "stay" it goes on the same way
// even when the message was delivered, as a restarted application does.
#include "lib/singleapp/qtsingleapplication.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

int main(int argc, char **argv)
{
    QCoreApplication::setApplicationName(QStringLiteral("singleapphelper"));
    QtSingleApplication app(argc, argv, true);
    const QString message = argc > 1 ? QString::fromUtf8(argv[1]) : QStringLiteral("Wake up!");
    const int timeout = argc > 2 ? std::atoi(argv[2]) : 5000;
    const bool once = argc > 3 && std::strcmp(argv[3], "once") == 0;
    const bool stay = argc > 3 && std::strcmp(argv[3], "stay") == 0;

    std::printf("running %d\n", app.isRunning() ? 1 : 0);
    std::fflush(stdout);
    const bool sent = app.sendMessage(message, timeout);
    std::printf("sent %d\n", sent ? 1 : 0);
    std::fflush(stdout);
    if ((sent && !stay) || once)
        return 0;

    QObject::connect(&app, &QtSingleApplication::messageReceived, &app, [&app](const QString &text) {
        std::printf("received %s\n", text.toUtf8().toBase64().constData());
        std::fflush(stdout);
        if (text == QLatin1String("quit"))
            app.quit();
    });
    std::printf("listening\n");
    std::fflush(stdout);
    return app.exec();
}
