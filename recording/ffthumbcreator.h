#pragma once
// Interface of the preview writer as the screen worker uses it; its own
// implementation (GIF and JPEG writing) replaces the stub bodies below.
#include <QDebug>
#include <QMutex>
#include <QMutexLocker>
#include <QObject>
#include <QString>
#include <QThread>
#include <QWaitCondition>
#include <atomic>

class ffThumbCreator : public QThread
{
    Q_OBJECT
public:
    ffThumbCreator(QObject *parent, int frameLimit, int width, int height, int pixelFormat)
        : QThread(parent), frameLimit(frameLimit), srcWidth(width), srcHeight(height), srcPixFmt(pixelFormat)
    {
        qDebug() << "[TC]:" << "ffThumbCreator";
    }
    ~ffThumbCreator() override
    {
        accepting = false;
        wait(500);
    }

    // No more frames: those collected are still written, then the thread ends.
    void stopAccepting()
    {
        QMutexLocker lock(&mutex);
        accepting = false;
        waitCondition.wakeAll();
    }

    QString jpegName;
    QString gifName;
    QString outputDir;
    std::atomic<bool> accepting{true};
    QMutex mutex;
    QWaitCondition waitCondition;

public slots:
    void passFrameToThumbCreator(void *) { qDebug() << "[TC]:" << "passFrameToThumbCreator"; }

protected:
    void run() override { qDebug() << "[TC]:" << "run"; }

private:
    int frameLimit;
    int srcWidth;
    int srcHeight;
    int srcPixFmt;
};
