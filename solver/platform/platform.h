// What the operating system provides to the solver: keys, clocks, appending to files and a
// deep stack.
// One source per platform implements this header.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

namespace kravix::platform {

/// Prepares standard input for key polling. On a terminal it switches to non-canonical,
/// no-echo mode and restores the mode on every way out: a normal exit, and every signal that
/// ends the process (SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGABRT, SIGSEGV and the other fatal
/// ones, a stack overflow included), unless the signal was set to be ignored or handled.
void initKeyboard();
/// Restores the terminal mode set by initKeyboard; harmless when nothing was changed.
void restoreKeyboard();
/// Is a key waiting? Never blocks. A standard input that is not a terminal is read as keys
/// too; its end means that no key is waiting.
bool keyWaiting();
/// Reads one waiting key without echo; -1 when none is waiting.
int readKey();

/// Milliseconds of a monotonic process clock.
std::uint32_t processMillis();
/// The local date and time in the layout of asctime, without the line break:
/// "Tue Dec 22 03:17:44 2026".
std::string localDateLine();

/// Appends `text` to the file `path` (created if missing) with a single write on a file opened
/// for appending, so that texts appended by several processes at once never mix. False when
/// the file cannot be opened or written.
bool appendToFile(const char* path, const std::string& text);
/// Zero-filled memory for a large table, committed page by page as it is first touched, on
/// pages that the system may back with large pages: random lookups over hundreds of
/// megabytes then miss far fewer address translations. Null when the system refuses.
void* allocateLarge(std::size_t bytes);
/// Gives back memory of allocateLarge; `bytes` as it was allocated.
void releaseLarge(void* memory, std::size_t bytes);

/// The stack that runWithStack found for its body.
struct StackGrant {
    std::size_t usableBytes;   ///< stack below the body's own frame, less the system's guard
    std::size_t reservedBytes; ///< the reservation of the whole stack
    bool reduced;              ///< smaller than the reservation asked for
};

/// Smallest thread stack that runWithStack tries; below it the caller's stack serves better.
inline constexpr std::size_t MinimumStackBytes = std::size_t{1} << 20;

/// Runs `body` on a thread whose stack reserves `stackBytes`, and returns its result. When the
/// system refuses so large a thread (an address-space limit), ever smaller ones are tried, each
/// half the one before, down to MinimumStackBytes; when none can be made, the body runs on the
/// caller's stack. On POSIX no reservation takes more than an eighth of an address-space limit
/// (RLIMIT_AS), so that the rest stays for the puzzle's tables. The body learns what it got.
///
/// A hidden hook for tests: with the environment variable KRAVIX_TEST_STACK_LIMIT set to a
/// number of bytes, every reservation above it is refused as if by the system.
int runWithStack(std::size_t stackBytes, const std::function<int(const StackGrant&)>& body);

/// Runs `body` on a thread whose stack reserves `stackBytes` (one try, no smaller ones), while
/// the calling thread calls `poll` every `pollMillis` milliseconds, the first time that long
/// after the start and never once `body` has returned. False, with nothing run, when no such
/// thread could be made.
bool runWithStackPolling(std::size_t stackBytes, const std::function<int()>& body,
                         std::uint32_t pollMillis, const std::function<void()>& poll, int& result);

/// The processors this process may run on; at least 1.
unsigned availableProcessors();

/// Runs body(0) to body(count - 1) at once, each on a thread of its own whose stack reserves
/// `stackBytes`, while the calling thread calls `poll` every `pollMillis` milliseconds until
/// all have returned. Answers how many ran: a thread that the system refuses ends the starting,
/// so the bodies that run are those below the answer (none when it is 0).
unsigned runThreadsPolling(std::size_t stackBytes, unsigned count,
                           const std::function<void(unsigned)>& body, std::uint32_t pollMillis,
                           const std::function<void()>& poll);

} // namespace kravix::platform
