/*
 * Maps termination onto POSIX cancellation state: holding off disables cancellation, accepting
 * enables it just for one cancellation point, and the scope template switches the state for its
 * lifetime.
 */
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
    // Restoring previous means a call made inside a TerminableCall leaves cancellation enabled.
    pthread_setcancelstate(PTHREAD_CANCEL_ENABLE, &previous);
    pthread_testcancel();
    pthread_setcancelstate(previous, nullptr);
}

template <bool Accepted>
TerminationScope<Accepted>::TerminationScope() : m_previous(PTHREAD_CANCEL_DISABLE)
{
    pthread_setcancelstate(Accepted ? PTHREAD_CANCEL_ENABLE : PTHREAD_CANCEL_DISABLE, &m_previous);
}

template <bool Accepted>
TerminationScope<Accepted>::~TerminationScope()
{
    pthread_setcancelstate(m_previous, nullptr);
}

// Both instantiations are built here, since the members are defined only in this file.
template class TerminationScope<true>;
template class TerminationScope<false>;

} // namespace platform
