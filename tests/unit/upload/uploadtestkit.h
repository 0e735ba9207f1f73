/*
 * Shared scaffolding for the upload queue's tests. FakeHost satisfies IUploadQueueHost by
 * answering from, and recording into, its public fields. The free helpers run catalogue SQL and
 * build a deterministic byte payload. UploadPassFixture wires a queue to that host, a temporary
 * captures folder and the local cloud service. The order it needs is setUpWorld once, setUpQueue
 * before each test, runPass as often as needed, and tearDownQueue after each test.
 */
#pragma once
// What the upload queue's tests share: settings and an owner that record
// what the queue tells them, and catalogue statements.
#include "core/common.h"
#include "core/database.h"
#include "core/isettingsreader.h"
#include "core/isettingswriter.h"
#include "cloudserverprocess.h"
#include "tests/unit/updater/fakesettings.h"
#include "upload/iuploadqueuehost.h"
#include "upload/uploadqueue.h"

#include <QHash>
#include <QNetworkAccessManager>
#include <QPoint>
#include <QRandomGenerator>
#include <QSettings>
#include <QSqlQuery>
#include <QVariant>
#include <QtTest>
#include <memory>

// Stands in for the application controller: records what the queue tells it.
class FakeHost : public QObject, public IUploadQueueHost
{
public:
    // Handed out by serviceNetworkManager, so the queue's requests live only as long as this host.
    QNetworkAccessManager manager;
    bool actualized = false;
    bool manual = false;
    bool autoAllowed = false;
    QList<int> tabs;
    QList<QPair<QString, QMap<QString, QString>>> infos;
    int userStateCalls = 0;
    // The message kind is written as its integer value, for example "2: some text".
    QStringList popups;   // "<kind>: <text>"
    QStringList saved;    // file names offered for saving

    QNetworkAccessManager *serviceNetworkManager() override { return &manager; }
    bool isUserActualized() const override { return actualized; }
    void setUserActualized(bool a) override { actualized = a; }
    void setTabIndex(int idx) override { tabs << idx; }
    // Only the type and the string map are recorded; the variant map is ignored.
    void setUserInfo2(QMap<QString, QString> &map, QMap<QString, QVariant> &, QString type) override
    {
        infos.append({type, map});
    }
    void serviceProxyAuthRequired(const QNetworkProxy &, QAuthenticator *) override {}
    void updateUserState() override { ++userStateCalls; }
    bool isManualUpload() const override { return manual; }
    bool isAutoUploadAllowed() override { return autoAllowed; }
    void showPopupSkin(Common::MsgType msg, QString description) override
    {
        popups << QStringLiteral("%1: %2").arg(int(msg)).arg(description);
    }
    // Returning an empty string gives the queue no saved path back.
    QString saveFileWithReformatting(QString filename, QString, bool) override
    {
        saved << filename;
        return QString();
    }
};

// Binds are positional and applied in list order. A failed prepare makes QVERIFY2 fail the test
// and return from here, so exec is never tried.
inline void exec(const QString &sql, const QVariantList &binds = {})
{
    QSqlQuery q(threadDatabase());
    QVERIFY2(q.prepare(sql), qPrintable(sql));
    for (const QVariant &b : binds)
        q.addBindValue(b);
    QVERIFY2(q.exec(), qPrintable(sql));
}

inline QString scalar(const QString &sql)
{
    QSqlQuery q(threadDatabase());
    if (!q.exec(sql) || !q.next())
        return QStringLiteral("<none>");
    return q.value(0).toString();
}

// A private settings folder and catalogue, the machine id, and the local
// cloud service started and trusted.
inline void prepareUploadWorld(const QTemporaryDir &profile, CloudServerProcess &server, const QStringList &accounts)
{
    QVERIFY(profile.isValid());
    QCoreApplication::setOrganizationName("Quillfen");
    QCoreApplication::setApplicationName("vellaro");
    // Both formats point at the profile, so settings land there whichever format a QSettings uses.
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, profile.filePath("cfg"));
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, profile.filePath("cfg"));
    QSettings().setValue("hwid", QStringLiteral("{0a1b2c3d-1111-4222-8333-44445555abcd}"));
    QVERIFY(QDir().mkpath(profile.filePath("db")));
    // The db folder is created just before the catalogue is opened in it.
    QVERIFY(openCatalogue(profile.filePath("db")));
    QVERIFY(server.start(accounts));
    server.trust();
}

// The same size and seed always give the same bytes; each byte is a value from 0 to 255.
inline QByteArray randomBytes(qint64 size, quint32 seed)
{
    QRandomGenerator generator(seed);
    QByteArray out(size, Qt::Uninitialized);
    for (qint64 i = 0; i < size; ++i)
        out[i] = char(generator.bounded(256));
    return out;
}

// The upload pass's tests: a signed-in queue with automatic upload, its
// captures folder, and what it reports. Test classes call these from their
// own initTestCase, init and cleanup slots.
class UploadPassFixture : public QObject
{
protected:
    // Token and salt make the server's only account, "token:salt:alice", and are the credentials
    // setUpQueue gives the queue.
    const QString kToken = QStringLiteral("tok-SECRET-1");
    const QString kSalt = QStringLiteral("salt-SECRET-1");

    void setUpWorld() { prepareUploadWorld(m_profile, m_server, {kToken + ":" + kSalt + ":alice"}); }

    // Uses the catalogue that setUpWorld opened. It empties three tables and the captures folder
    // so that no rows or files carry over between tests.
    void setUpQueue()
    {
        QVERIFY(m_files.isValid());
        m_server.reset();
        exec("DELETE FROM files");
        exec("DELETE FROM segments");
        exec("DELETE FROM deletion_queue");
        for (const QString &name : QDir(m_files.path()).entryList(QDir::Files))
            QFile::remove(m_files.filePath(name));
        // cloud_host sends the queue to the local service, and the user counts as authenticated.
        m_settings.values = {{"cloud_host", m_server.hostSetting()}, {"is_authenticated_user", true}};
        m_host = std::make_unique<FakeHost>();
        m_host->actualized = true;
        m_host->autoAllowed = true;
        m_queue = new UploadQueue(m_host.get());
        m_queue->init(&m_settings, &m_settings);
        m_queue->filesPath = m_files.path();
        m_queue->setUserCredentials("alice", kToken, kSalt);
        m_codes.clear();
        m_done.clear();
        // The lambdas' context is this fixture, and the queue emits the signals that fill m_codes
        // and m_done.
        connect(m_queue, &UploadQueue::uploadFinished, this, [this](int c) { m_codes << c; });
        connect(m_queue, &UploadQueue::uploadFileDone, this, [this](uint id) { m_done << id; });
    }

    void tearDownQueue()
    {
        // The queue is deleted before the host it was built with.
        delete m_queue;
        m_queue = nullptr;
        m_host.reset();
    }

    // Runs one pass to its end (its last reply let go); returns its codes.
    QList<int> runPass()
    {
        // Only codes from this pass are returned: with 3 earlier codes and 1 new one, mid(3)
        // yields just the new one.
        const int before = int(m_codes.size());
        m_queue->processQueue();
        // A timeout only warns, and whatever codes have arrived are still returned.
        if (!QTest::qWaitFor([&] { return m_queue->is_running == 0 && !m_queue->uploadReply; }, 30000))
            qWarning() << "pass did not end";
        // Lets events queued behind the last reply run before the codes are read.
        QCoreApplication::processEvents();
        return m_codes.mid(before);
    }

    QTemporaryDir m_profile;
    QTemporaryDir m_files;
    CloudServerProcess m_server;
    FakeSettings m_settings;
    std::unique_ptr<FakeHost> m_host;
    UploadQueue *m_queue = nullptr;
    QList<int> m_codes;
    QList<uint> m_done;
};
