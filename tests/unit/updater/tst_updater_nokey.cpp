#include "tests/fixtures/logcapture.h"
#include "updater/dsaverify.h"
#include "updater/fvupdater.h"

#include <QCryptographicHash>
#include <QtTest>

// The shipped updater library as this build makes it: without a signing key
// (the default build setting) it refuses every signature.
class TestUpdaterNoKey : public QObject
{
    Q_OBJECT
private slots:
    void refusesEverySignature();
};

void TestUpdaterNoKey::refusesEverySignature()
{
    if (updateSigningKey().size != 0)
        QSKIP("this build carries a signing key");
    const QByteArray digest = QCryptographicHash::hash("data", QCryptographicHash::Sha1);
    const QByteArray der = QByteArray("\x30\x2c\x02\x14", 4) + QByteArray(20, 0x5a) + QByteArray("\x02\x14", 2)
        + QByteArray(20, 0x21);
    LogCapture log;
    QVERIFY(!FvUpdater::verifyUpdateSignature(digest, QString::fromLatin1(der.toBase64())));
    QCOMPARE(log.lines(), QStringList{
        "[FW]: No update signing key is built into this program; every update signature is refused."});
}

QTEST_GUILESS_MAIN(TestUpdaterNoKey)
#include "tst_updater_nokey.moc"
