// A page of 30 captures out of a catalogue of 10,000, the way the gallery
// asks for it (paging, then the search; with search text and with a tab
// filter), and the count beside it. Prints the median time of each query with
// the catalogue as opened, and its ratio to the same query on a copy of the
// catalogue without indexes (the baseline, run in this same invocation).
// Target: a page within 50 ms.
#include "core/database.h"
#include "gallery/apicalls.h"

#include <QCoreApplication>
#include <QDebug>
#include <QElapsedTimer>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <functional>

namespace {

constexpr int kRows = 10000;
constexpr int kRuns = 40;

void fill()
{
    QSqlDatabase db = threadDatabase();
    db.transaction();
    QSqlQuery q(db);
    q.prepare(QStringLiteral("INSERT INTO files (file_id, file_name, file_preview, file_created, file_duration, "
                             "file_size, file_pseudoname, file_uploaded, file_finalized, file_toupload, "
                             "file_preview_gif) VALUES (?, ?, ?, ?, ?, ?, ?, 'false', 'true', 'false', 'true')"));
    const QStringList words = {"Meeting", "Demo", "Bug report", "Tutorial", "Review", "Call"};
    for (int i = 1; i <= kRows; ++i) {
        const bool image = i % 3 == 0;
        const QString name = QStringLiteral("%1_REC.%2").arg(i).arg(image ? "png" : "mp4");
        q.addBindValue(i);
        q.addBindValue(name);
        q.addBindValue(image ? name : name + QStringLiteral(".jpg"));
        // Not in id order, as imports and renames leave them.
        q.addBindValue(1600000000 + (i * 7919) % kRows * 60);
        q.addBindValue(image ? 0 : i % 600);
        q.addBindValue(1000 + i * 13);
        q.addBindValue(QStringLiteral("%1 %2").arg(words[i % words.size()]).arg(i));
        q.exec();
    }
    db.commit();
}

double medianMs(const std::function<void()> &run)
{
    QList<double> times;
    for (int i = 0; i < kRuns; ++i) {
        QElapsedTimer t;
        t.start();
        run();
        times << t.nsecsElapsed() / 1e6;
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

struct Case
{
    const char *name;
    std::function<void(ApiCalls &)> run;
};

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    // The bridge logs every query; only the figures are wanted here.
    qInstallMessageHandler([](QtMsgType type, const QMessageLogContext &, const QString &msg) {
        if (type != QtDebugMsg && type != QtInfoMsg)
            std::fprintf(stderr, "%s\n", qPrintable(msg));
    });
    QTemporaryDir dir;
    if (!openCatalogue(dir.path()))
        return 1;
    fill();
    ApiCalls api(nullptr, nullptr, nullptr, nullptr);

    auto page = [](ApiCalls &a, const QString &text, int media, uint offset) {
        a.invokeGalleryInfoSearchLimit(0, true, 30, offset);
        return a.invokeGalleryInfoSearch(0, 0, -1, -1, 0, 0, text, media);
    };
    const QList<Case> cases = {
        {"page, no filter", [&](ApiCalls &a) { page(a, QString(), -1, 0); }},
        {"page, search text", [&](ApiCalls &a) { page(a, QStringLiteral("meet"), -1, 0); }},
        {"page, videos tab", [&](ApiCalls &a) { page(a, QString(), 1, 0); }},
        {"page, images tab + text", [&](ApiCalls &a) { page(a, QStringLiteral("demo"), 0, 0); }},
        {"page 100 of videos tab", [&](ApiCalls &a) { page(a, QString(), 1, 2970); }},
        {"count, videos tab + text", [&](ApiCalls &a) { a.invokeGalleryInfoSearchCount(0, 0, -1, -1, 0, 0, "e", 1); }},
    };

    QList<double> opened;
    for (const Case &c : cases)
        opened << medianMs([&] { c.run(api); });

    // Baseline: the same catalogue without any index.
    QSqlQuery q(threadDatabase());
    q.exec(QStringLiteral("SELECT name FROM sqlite_master WHERE type = 'index' AND sql IS NOT NULL"));
    QStringList indexes;
    while (q.next())
        indexes << q.value(0).toString();
    for (const QString &index : indexes)
        QSqlQuery(threadDatabase()).exec(QStringLiteral("DROP INDEX \"%1\"").arg(index));

    bool ok = true;
    std::printf("gallery search on %d captures, median of %d runs (indexes: %s)\n", kRows, kRuns,
                qPrintable(indexes.isEmpty() ? QStringLiteral("none") : indexes.join(QLatin1Char(','))));
    std::printf("%-28s %10s %14s %8s\n", "query", "ms", "no-index ms", "ratio");
    for (int i = 0; i < cases.size(); ++i) {
        const double base = medianMs([&] { cases[i].run(api); });
        std::printf("%-28s %10.2f %14.2f %8.2f\n", cases[i].name, opened[i], base, opened[i] / base);
        if (opened[i] > 50.0)
            ok = false;
    }
    std::printf("%s: every query within 50 ms\n", ok ? "PASS" : "FAIL");
    closeThreadDatabase();
    return ok ? 0 : 1;
}
