// vellaro-catalogue DIR: opens (creates or migrates) the catalogue in DIR and
// prints its schema version. Exit code 0 on success, 1 when it cannot be used.
#include "core/database.h"

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QSqlQuery>
#include <QTextStream>
#include <QTimer>

#include <cstdio>

namespace {

// Without a display nobody can answer the boxes: each is closed with its
// negative button (No, Cancel), as a user declining would.
class DeclineBoxes : public QObject
{
public:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Show) {
            if (auto *box = qobject_cast<QMessageBox *>(watched)) {
                QTimer::singleShot(0, box, [box] {
                    qWarning().noquote() << "[catalogue]: declined box:" << box->windowTitle()
                                         << box->text();
                    if (QAbstractButton *b = box->button(QMessageBox::No))
                        b->click();
                    else if (QAbstractButton *c = box->button(QMessageBox::Cancel))
                        c->click();
                    else
                        box->reject();
                });
            }
        }
        return false;
    }
};

} // namespace

int main(int argc, char *argv[])
{
    const bool headless = qEnvironmentVariableIsEmpty("DISPLAY")
        && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
    if (headless)
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QStringList args = app.arguments();
    if (args.size() != 2) {
        std::fprintf(stderr, "usage: vellaro-catalogue DIR\n");
        return 2;
    }
    DeclineBoxes decline;
    if (headless)
        app.installEventFilter(&decline);

    if (!openCatalogue(args.at(1))) {
        closeThreadDatabase();
        return 1;
    }
    int version = -1;
    {
        QSqlQuery query(threadDatabase());
        if (query.exec(QStringLiteral("PRAGMA user_version")) && query.next())
            version = query.value(0).toInt();
    }
    closeThreadDatabase();
    QTextStream(stdout) << version << Qt::endl;
    return 0;
}
