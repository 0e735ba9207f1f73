// Bytes fetched by a partial update when one file of an installation-shaped
// archive changed, as a share of the whole archive.
#include "fakesettings.h"
#include "updatearchive.h"
#include "updater/fvupdater.h"
#include "updateserver.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>

#include <cstdio>

namespace {

constexpr int kFiles = 300;
constexpr int kFileSize = 120000;
constexpr double kGoal = 0.05;

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    setUpdaterTestIdentity();
    qInstallMessageHandler([](QtMsgType type, const QMessageLogContext &, const QString &msg) {
        if (type >= QtCriticalMsg)
            std::fprintf(stderr, "%s\n", qPrintable(msg));
    });
    QTemporaryDir tmp;
    // The updater's configuration goes under the temporary directory, so nothing this run writes
    // reaches the user's own settings.
    qputenv("XDG_CONFIG_HOME", tmp.filePath("config").toLocal8Bit());
    const QString served = tmp.filePath("served");
    const QString root = tmp.filePath("app");
    QDir().mkpath(served);

    // Folders of libraries and data, sizes spread around the mean; half of
    // each file's bytes are random, so the archive is about half the size.
    QJsonArray entries;
    for (int i = 0; i < kFiles; ++i) {
        const QString name = QStringLiteral("part%1/file%2.bin").arg(i % 12).arg(i);
        // Sizes run from 60000 to 179999 bytes; file 1, for example, gets 60000 + 7919 = 67919.
        entries.append(QJsonObject{{"name", name}, {"size", kFileSize / 2 + (i * 7919) % kFileSize}, {"seed", i}});
    }
    const UpdateArchive archive =
        UpdateArchive::make(served + "/update.zip", entries, UpdateArchive::testKey(), {{"partial", true}});
    if (!archive.ok) {
        std::fprintf(stderr, "the archive could not be made\n");
        return 1;
    }
    // The installation holds the archive's files; one of them differs.
    QProcess unzip;
    // The installation is the archive unpacked by python3's zipfile module, so python3 must be on
    // the path; a failed or slower-than-120-s unpack ends the bench with 1.
    unzip.start(QStringLiteral("python3"), {QStringLiteral("-c"),
                                            QStringLiteral("import sys, zipfile; zipfile.ZipFile(sys.argv[1]).extractall(sys.argv[2])"),
                                            served + "/update.zip", root});
    if (!unzip.waitForFinished(120000) || unzip.exitCode() != 0)
        return 1;
    // File 17 lies in part5 because 17 % 12 = 5; one byte appended makes it differ from the
    // archive's copy, and it is the only file that does.
    QFile changed(root + "/part5/file17.bin");
    if (!changed.open(QIODevice::Append) || changed.write("x") != 1)
        return 1;
    changed.close();

    UpdateServer server;
    if (!server.start() || !server.control({{"files_dir", served}}))
        return 1;
    FakeSettings settings;
    FvUpdater::init(&settings, &settings);
    // The reset comes after the updater's init and just before the update, whose requests are the
    // ones summed below.
    server.control({{"reset", true}});
    const QUrl url(QStringLiteral("https://127.0.0.1:%1/files/update.zip").arg(server.port()));
    // The installation root is passed with a trailing slash.
    const bool ok = FvUpdater::instance()->tryPartialUpdate(url, archive.length, root + '/', QStringLiteral("update.zip"));

    qint64 fetched = 0;
    const QJsonArray requests = server.requests();
    // Each request's "sent" value is added up, so the total counts every byte the server sent
    // during the update.
    for (const QJsonValue &request : requests)
        fetched += request.toObject().value("sent").toInteger();
    // With 1,000,000 bytes fetched of a 20,000,000-byte archive, the ratio is 0.05, which still
    // meets the goal.
    const double ratio = double(fetched) / archive.length;
    std::printf("partial update of 1 changed file out of %d: %lld of %u bytes fetched in %lld requests (%.2f %%)\n",
                kFiles, static_cast<long long>(fetched), archive.length, static_cast<long long>(requests.size()),
                ratio * 100);
    // A failed update fails the bench even when it fetched little.
    const bool pass = ok && ratio <= kGoal;
    std::printf("%s: at most %.0f %% of the archive\n", pass ? "PASS" : "FAIL", kGoal * 100);
    return pass ? 0 : 1;
}
