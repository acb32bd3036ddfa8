#pragma once

#include <csignal>
#include <string_view>

// What a stop signal finds: while a new file has a temporary name in the user's folder, a
// process asked to stop (Mendrel's window closing, a terminal's Ctrl+C) removes that name first.
namespace mendrel::replacement::posix {

// For a process that a stop signal may end, such as the patch tool: from now on SIGTERM, SIGINT
// and SIGHUP remove an unfinished new file and then end the process as the signal would. A
// signal that the starting program wanted ignored stays ignored.
void removeUnfinishedOnStop();

// Removes the unfinished new file, if there is one, at once. Safe in a signal handler that ends
// the process in another way.
void removeUnfinishedNow();

// ---- For the replacement's own files.

// Stop signals wait while this lives, so a handler never sees a name half written, nor a file
// half placed.
class StopSignalsHeld {
public:
    StopSignalsHeld();
    ~StopSignalsHeld();
    StopSignalsHeld(const StopSignalsHeld&) = delete;
    StopSignalsHeld& operator=(const StopSignalsHeld&) = delete;

    // Once the new file is in place a stop comes too late to undo it: the signals stay held on
    // this thread, so the process ends as having replaced the file, not as stopped.
    void keepForGood() { m_kept = true; }

private:
    sigset_t m_previous;
    bool m_kept = false;
};

// The name a stop signal removes; only while stop signals are held. A name too long to keep
// is not kept.
void rememberUnfinished(std::string_view path);
void forgetUnfinished();

} // namespace mendrel::replacement::posix
