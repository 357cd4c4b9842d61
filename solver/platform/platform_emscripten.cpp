// WebAssembly implementation of the platform layer, for the solver page: one thread (the Web
// Worker that runs the module), no terminal, files in the module's memory file system.
#include "platform/platform.h"

#include "platform/stack_hook.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>

#include <emscripten/stack.h>
#include <fcntl.h>
#include <unistd.h>

namespace kravix::platform {

namespace {

const std::chrono::steady_clock::time_point processStart = std::chrono::steady_clock::now();

} // namespace

// The page has no keyboard for the search: its entry hands the run a keyboard of its own.
void initKeyboard() {}

void restoreKeyboard() {}

bool keyWaiting() {
    return false;
}

int readKey() {
    return -1;
}

std::uint32_t processMillis() {
    auto elapsed = std::chrono::steady_clock::now() - processStart;
    return static_cast<std::uint32_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count());
}

std::string localDateLine() {
    static const char* const weekdays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static const char* const months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                         "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    std::time_t now = std::time(nullptr);
    struct tm local;
    if (localtime_r(&now, &local) == nullptr)
        return std::string();
    char line[64];
    std::snprintf(line, sizeof line, "%s %s %2d %02d:%02d:%02d %d", weekdays[local.tm_wday % 7],
                  months[local.tm_mon % 12], local.tm_mday, local.tm_hour, local.tm_min,
                  local.tm_sec, local.tm_year + 1900);
    return line;
}

bool appendToFile(const char* path, const std::string& text) {
    const int fd = open(path, O_WRONLY | O_APPEND | O_CREAT, 0666);
    if (fd < 0)
        return false;
    std::size_t written = 0;
    while (written < text.size()) {
        const ssize_t n = write(fd, text.data() + written, text.size() - written);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        written += static_cast<std::size_t>(n);
    }
    return close(fd) == 0 && written == text.size();
}

// Linear memory has no pages to commit lazily: the table is taken from the heap, which grows
// the memory up to the module's maximum and answers null beyond it.
void* allocateLarge(std::size_t bytes) {
    return std::calloc(bytes, 1);
}

void releaseLarge(void* memory, std::size_t) {
    std::free(memory);
}

// No threads: the body runs on the module's own stack, whose size the build sets; what is
// left of it below this frame bounds the depth of the search.
int runWithStack(std::size_t stackBytes, const std::function<int(const StackGrant&)>& body) {
    const std::uintptr_t here = emscripten_stack_get_current();
    const std::uintptr_t end = emscripten_stack_get_end();
    const std::uintptr_t base = emscripten_stack_get_base();
    const std::size_t usable = std::min<std::size_t>(here > end ? here - end : 0, testStackLimit());
    const std::size_t reserved = base > end ? base - end : usable;
    return body(StackGrant{usable, reserved, reserved < stackBytes});
}

bool runWithStackPolling(std::size_t, const std::function<int()>&, std::uint32_t,
                         const std::function<void()>&, int&) {
    return false;
}

unsigned availableProcessors() {
    return 1;
}

unsigned runThreadsPolling(std::size_t, unsigned, const std::function<void(unsigned)>&,
                           std::uint32_t, const std::function<void()>&) {
    return 0;
}

} // namespace kravix::platform
