#pragma once
#include <QObject>
#include <QString>
#include <QUrl>

class FvUpdater;

// Runs the updater's partial update on its own thread, one run at a time,
// and reports the result back to the updater's thread.
class PartialUpdateWorker : public QObject
{
    Q_OBJECT
public:
    explicit PartialUpdateWorker(FvUpdater *updater);
    ~PartialUpdateWorker() override;

public slots:
    void doPartialUpdate(QUrl url, ulong zipSize, QString rootDirectory, QString fileName);

signals:
    void partialUpdateCompleted(bool success);
    void partialUpdateProgress(QString message);

private:
    FvUpdater *updater; // not owned
};
