// The ModalResponder fixture answers the modal dialogs that code under test
// opens, in order, and records what they showed.
#include "tests/fixtures/modalresponder.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

// Each slot builds its own ModalResponder on the stack, so answers queued and records taken in one
// case never reach the next.
class TestModalResponder : public QObject
{
    Q_OBJECT

private slots:
    void answersBoxesInOrder();
    void unansweredBoxGetsItsEscapeButton();
    void answersFileDialogs();
    void answersBoxesOpenedFromQueuedCalls();
};

// Two answers queued before either box opens are used first in, first out: the question box takes
// Yes and the warning box takes Retry. Each record keeps the box's title, text, icon, buttons and
// the answer it was given.
void TestModalResponder::answersBoxesInOrder()
{
    ModalResponder responder;
    responder.answerBox(QMessageBox::Yes);
    responder.answerBox(QMessageBox::Retry);
    QCOMPARE(QMessageBox::question(nullptr, "First", "Go on?", QMessageBox::Yes | QMessageBox::No),
             QMessageBox::Yes);
    QCOMPARE(QMessageBox::warning(nullptr, "Second", "Again?", QMessageBox::Retry | QMessageBox::Cancel),
             QMessageBox::Retry);
    const QList<ModalResponder::Record> r = responder.records();
    QCOMPARE(r.size(), 2);
    QCOMPARE(r[0].kind, ModalResponder::Record::MessageBox);
    QCOMPARE(r[0].title, QStringLiteral("First"));
    QCOMPARE(r[0].text, QStringLiteral("Go on?"));
    QCOMPARE(r[0].icon, QMessageBox::Question);
    QCOMPARE(r[0].buttons, QMessageBox::Yes | QMessageBox::No);
    QCOMPARE(r[0].answer, QMessageBox::Yes);
    QCOMPARE(r[1].icon, QMessageBox::Warning);
    QCOMPARE(r[1].answer, QMessageBox::Retry);
}

// With nothing queued, the question box returns No, its escape button. The Yes queued next is not
// one of the critical box's buttons, so that box falls back to Cancel, and both boxes are still
// counted.
void TestModalResponder::unansweredBoxGetsItsEscapeButton()
{
    ModalResponder responder;
    QCOMPARE(QMessageBox::question(nullptr, "Q", "Sure?", QMessageBox::Yes | QMessageBox::No),
             QMessageBox::No);
    responder.answerBox(QMessageBox::Yes); // not a button of the next box
    QCOMPARE(QMessageBox::critical(nullptr, "C", "Failed.", QMessageBox::Cancel), QMessageBox::Cancel);
    QCOMPARE(responder.count(), 2);
    QCOMPARE(responder.records().at(1).answer, QMessageBox::Cancel);
}

// The open dialog is answered with a file that exists on disk, and the save dialog with an empty
// string, which is what a cancelled file dialog returns.
void TestModalResponder::answersFileDialogs()
{
    QTemporaryDir dir;
    const QString existing = dir.filePath(QStringLiteral("clip.mp4"));
    QFile f(existing);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.close();

    ModalResponder responder;
    responder.answerFile(existing);
    QCOMPARE(QFileDialog::getOpenFileName(nullptr, "Open", dir.path(), "Videos (*.mp4)"), existing);
    responder.answerFile(QString());
    QCOMPARE(QFileDialog::getSaveFileName(nullptr, "Save", dir.path()), QString());

    const QList<ModalResponder::Record> r = responder.records();
    QCOMPARE(r.size(), 2);
    QCOMPARE(r[0].kind, ModalResponder::Record::FileDialog);
    QCOMPARE(r[0].title, QStringLiteral("Open"));
    // For a file dialog the record's text holds the starting directory in absolute form, not a
    // message.
    QCOMPARE(r[0].text, QDir(dir.path()).absolutePath());
    QCOMPARE(r[0].nameFilters, QStringList{"Videos (*.mp4)"});
    QCOMPARE(r[0].selectedFile, existing);
    QCOMPARE(r[1].title, QStringLiteral("Save"));
    QVERIFY(r[1].selectedFile.isEmpty());
}

// The box opens from a zero-length timer, so it appears only once control goes back to the event
// loop, which is why the count is still 0 at first. waitForCount runs that loop until the first
// record arrives, and clear then empties the records.
void TestModalResponder::answersBoxesOpenedFromQueuedCalls()
{
    ModalResponder responder;
    QTimer::singleShot(0, qApp, [] { QMessageBox::information(nullptr, "Later", "Queued."); });
    QCOMPARE(responder.count(), 0);
    QVERIFY(responder.waitForCount(1));
    QCOMPARE(responder.records().first().text, QStringLiteral("Queued."));
    responder.clear();
    QCOMPARE(responder.count(), 0);
}

QTEST_MAIN(TestModalResponder)
#include "tst_modalresponder.moc"
