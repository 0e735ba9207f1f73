// A process's crash-report life as the application leads it: the client is
// set up before the application object exists and closed after it is gone.
// Usage: crashreport_helper DATABASE DSN CA_PEM fatal|run
//   fatal: report a fatal event and exit(1) at once, as the message handler does.
//   run:   report a warning, then run an event loop until nothing is left to
//          send (at most 10 s); prints "left <n>" after sentry_close.
#include "core/crashevents.h"
#include "lib/crashreport/sentry.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QSslConfiguration>
#include <QTimer>

#include <cstdio>
#include <cstdlib>
#include <cstring>

int main(int argc, char **argv)
{
    if (argc < 5)
        return 2;
    const QString database = QString::fromLocal8Bit(argv[1]);
    sentry_options_t *options = sentry_options_new();
    sentry_options_set_dsn(options, argv[2]);
    sentry_options_set_release(options, "vellaro@5.0.31");
    sentry_options_set_database_pathw(options, database.toStdWString().c_str());
    if (sentry_init(options) != 0)
        return 3;
    sentry_value_t user = sentry_value_new_object();
    sentry_value_set_by_key(user, "id", sentry_value_new_string("{machine}"));
    sentry_value_set_by_key(user, "username", sentry_value_new_string("ada"));
    sentry_value_set_by_key(user, "machine_id", sentry_value_new_string("{machine}"));
    sentry_remove_user();
    sentry_set_user(user);

    if (std::strcmp(argv[4], "fatal") == 0) {
        reportFatalEvent(QStringLiteral("[FATAL]"), QStringLiteral("worker gave up"));
        std::exit(1);
    }

    reportWarningEvent(QStringLiteral("[MUX]"), QStringLiteral("before the application"));
    const QDir events(database + QStringLiteral("/events"));
    {
        QCoreApplication app(argc, argv);
        // The test's own trust: its CA on top of the system's.
        QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
        tls.addCaCertificates(QSslCertificate::fromPath(QString::fromLocal8Bit(argv[3])));
        QSslConfiguration::setDefaultConfiguration(tls);

        QElapsedTimer elapsed;
        elapsed.start();
        QTimer poll;
        QObject::connect(&poll, &QTimer::timeout, &app, [&] {
            if (events.entryList({QStringLiteral("*.json")}, QDir::Files).isEmpty() || elapsed.hasExpired(10000))
                app.quit();
        });
        poll.start(20);
        app.exec();
    }
    // After the application object: events are still written, only not sent.
    reportErrorEvent(QStringLiteral("[main]"), QStringLiteral("after the application"));
    sentry_close();
    std::printf("left %d\n", int(events.entryList({QStringLiteral("*.json")}, QDir::Files).size()));
    return 0;
}
