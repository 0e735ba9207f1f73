/*
 * Creates a Qt core application, logs the version text and exits at once with 0.
 */
#include <QCoreApplication>
#include <QDebug>

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    qInfo() << "[main]: Vellaro" << VELLARO_VERSION_TEXT;
    return 0;
}
