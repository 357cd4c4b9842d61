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

/// Runs `body` on a thread whose stack holds at least `stackBytes`, and returns its result.
int runWithStack(std::size_t stackBytes, const std::function<int()>& body);

} // namespace kravix::platform
