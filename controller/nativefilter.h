#pragma once
#include <QAbstractNativeEventFilter>
#include <QByteArray>

class AppController;

// The system events the controller follows: power suspend and resume, and
// changes of desktop composition (which restart the controller's skin timer).
// Owns nothing of the controller.
class NativeFilter : public QAbstractNativeEventFilter
{
public:
    explicit NativeFilter(AppController *controller);
    ~NativeFilter() override;

    bool nativeEventFilter(const QByteArray &eventType, void *message, qintptr *result) override;

private:
    AppController *controller;
};
