#include "threadtermination.h"

#include <pthread.h>

namespace platform {

void holdOffTermination()
{
    pthread_setcancelstate(PTHREAD_CANCEL_DISABLE, nullptr);
}

void acceptTermination()
{
    int previous = PTHREAD_CANCEL_DISABLE;
    pthread_setcancelstate(PTHREAD_CANCEL_ENABLE, &previous);
    pthread_testcancel();
    pthread_setcancelstate(previous, nullptr);
}

TerminableCall::TerminableCall() : m_previous(PTHREAD_CANCEL_DISABLE)
{
    pthread_setcancelstate(PTHREAD_CANCEL_ENABLE, &m_previous);
}

TerminableCall::~TerminableCall()
{
    pthread_setcancelstate(m_previous, nullptr);
}

TerminationHeldOff::TerminationHeldOff() : m_previous(PTHREAD_CANCEL_DISABLE)
{
    pthread_setcancelstate(PTHREAD_CANCEL_DISABLE, &m_previous);
}

TerminationHeldOff::~TerminationHeldOff()
{
    pthread_setcancelstate(m_previous, nullptr);
}

} // namespace platform
