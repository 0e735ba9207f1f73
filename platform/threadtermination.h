#pragma once

// A worker thread that takes too long is terminated: its thread is
// cancelled, and the cancellation unwinds the thread's stack from wherever it
// stands. Unwinding through a frame that may not throw (a log line being
// written, Qt's own locking) aborts the whole process, and a library
// cancelled in the middle of its own work leaves its locks to a dead owner.
// So a worker holds termination off while it runs its own code and accepts
// it only at points it chooses: between two passes of its loop, where it
// holds nothing, and inside a read from a device that may never answer.
namespace platform {

// Called first in a worker's run(): a termination asked for from now on
// waits for the next point that accepts it.
void holdOffTermination();

// A point where the calling thread may end: a termination asked for ends it
// here (its stack unwinds, its locals are destroyed); otherwise nothing
// happens. Call it only where no lock is held and no noexcept frame lies on
// the stack between here and run().
void acceptTermination();

// While it lives, termination is accepted (Accepted) or held off; the state
// before it comes back when it ends.
template <bool Accepted>
class TerminationScope
{
public:
    TerminationScope();
    ~TerminationScope();
    TerminationScope(const TerminationScope &) = delete;
    TerminationScope &operator=(const TerminationScope &) = delete;

private:
    int m_previous;
};

// Around a library call that may never return (a blocking read or wait): a
// termination asked for ends the thread at its next cancellation point. In
// run() or a function it calls, with nothing of the worker's own inside.
using TerminableCall = TerminationScope<true>;

// For code that may be called from inside a terminable call (a library's log
// callback): it runs to its end.
using TerminationHeldOff = TerminationScope<false>;

} // namespace platform
