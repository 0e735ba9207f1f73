#include "nativefilter.h"

#include "controller/appcontroller.h"
#include "platform/compositor.h"
#include "platform/sessionevents.h"

NativeFilter::NativeFilter(AppController *controller) : controller(controller)
{
    // Here these arrive as signals of the desktop rather than as window
    // messages; their listeners live as long as the controller.
    auto *composition = new platform::CompositionWatcher(controller);
    QObject::connect(composition, &platform::CompositionWatcher::compositionChanged, controller, [controller] {
        controller->skinTimer->start();
    });
    auto *session = new platform::SessionEvents(controller);
    QObject::connect(session, &platform::SessionEvents::suspending, controller, &AppController::suspendPower);
    QObject::connect(session, &platform::SessionEvents::resumed, controller, &AppController::resumePower);
    // A suspend during a recording waits (bounded by logind) until the stop
    // has finalised the file.
    QObject::connect(controller, &AppController::videoStateChanged, session,
                     [session](Common::VideoRecordingState state) {
                         session->holdSleep(state != Common::VideoRecordingState::Idle);
                     });
    session->start();
}

NativeFilter::~NativeFilter() = default;

bool NativeFilter::nativeEventFilter(const QByteArray &, void *, qintptr *)
{
    // X events are left to Qt: the desktop's signals above stand for the
    // window messages this filter would otherwise take.
    return false;
}
