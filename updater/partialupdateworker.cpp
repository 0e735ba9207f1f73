/*
 * Runs the updater's partial update inside one slot call, emitting a start message, then
 * tryPartialUpdate's result once that blocking call returns.
 */
#include "updater/partialupdateworker.h"

#include "updater/fvupdater.h"

PartialUpdateWorker::PartialUpdateWorker(FvUpdater *updater)
    : updater(updater)
{
}

PartialUpdateWorker::~PartialUpdateWorker() = default;

void PartialUpdateWorker::doPartialUpdate(QUrl url, ulong zipSize, QString rootDirectory, QString fileName)
{
    emit partialUpdateProgress(QStringLiteral("Starting partial update..."));
    const bool success = updater->tryPartialUpdate(url, zipSize, rootDirectory, fileName);
    emit partialUpdateCompleted(success);
}
