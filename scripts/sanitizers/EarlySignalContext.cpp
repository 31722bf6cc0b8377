// Linked into every program of the ThreadSanitizer build (scripts/sanitize.sh
// tsan), never into DVKova itself.
//
// GCC 12's ThreadSanitizer sets up a thread's signal bookkeeping at the
// thread's first blocking call. A signal that arrives while it does so is
// kept in a second copy that the first then overwrites, and is lost: seen as
// dvkova-cli ignoring a SIGTERM sent just as its main thread first waited
// (the cli tests stop it right after it has shown the STB's first text). A
// blocking call of no length before main sets it up for the main thread, the
// one the stop signals go to, while no handler of ours is installed yet.

#include <poll.h>

namespace {

[[gnu::constructor]] void SetUpSignalBookkeepingEarly() {
    poll(nullptr, 0, 0);
}

} // namespace
