// POSIX implementation of the platform layer: keys from standard input, clocks, appending to
// files, a deep stack.
#include "platform/platform.h"

#include "platform/stack_hook.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <mutex>
#include <vector>

#include <fcntl.h>
#include <malloc.h>
#include <poll.h>
#include <pthread.h>
#include <sched.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <termios.h>
#include <unistd.h>

namespace kravix::platform {

namespace {

// Terminal state saved by initKeyboard. Plain globals, because the signal handler reads them.
struct termios savedMode;
volatile std::sig_atomic_t modeChanged = 0;

// A byte read ahead by keyWaiting, handed out by the next readKey.
int pendingKey = -1;
bool inputEnded = false;

void restoreMode() {
    if (modeChanged) {
        tcsetattr(STDIN_FILENO, TCSANOW, &savedMode);
        modeChanged = 0;
    }
}

// Every signal whose default action ends the process. Stopping signals are left alone: the
// shell restores the terminal of a stopped job itself.
constexpr int FatalSignals[] = {SIGHUP,  SIGINT,  SIGQUIT, SIGILL,  SIGTRAP,
                                SIGABRT, SIGBUS,  SIGFPE,  SIGSEGV, SIGPIPE,
                                SIGALRM, SIGTERM, SIGXCPU, SIGXFSZ, SIGSYS};

// The handler runs once: the signal, raised again, is held back while the handler runs and
// then takes its default action. All three calls are async-signal-safe.
extern "C" void restoreAndRaise(int signal) {
    restoreMode();
    std::signal(signal, SIG_DFL);
    std::raise(signal);
}

extern "C" void restoreAtExit() {
    restoreMode();
}

// A stack overflow leaves no room on the stack for a handler, so each thread that may
// overflow gets a small stack of its own for signals, unless it has one already (the
// sanitizers give every thread one).
constexpr std::size_t SignalStackBytes = 64 * 1024;

void* installSignalStack() {
    stack_t current;
    if (sigaltstack(nullptr, &current) != 0 || !(current.ss_flags & SS_DISABLE))
        return nullptr;
    void* memory =
        mmap(nullptr, SignalStackBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (memory == MAP_FAILED)
        return nullptr;
    stack_t own = {};
    own.ss_sp = memory;
    own.ss_size = SignalStackBytes;
    if (sigaltstack(&own, nullptr) != 0) {
        munmap(memory, SignalStackBytes);
        return nullptr;
    }
    return memory;
}

void removeSignalStack(void* memory) {
    if (memory == nullptr)
        return;
    stack_t off = {};
    off.ss_flags = SS_DISABLE;
    sigaltstack(&off, nullptr);
    munmap(memory, SignalStackBytes);
}

// Signals set to be ignored (a job started with nohup ignores SIGHUP) or handled by someone
// else keep their setting.
void catchFatalSignals() {
    struct sigaction restoring = {};
    restoring.sa_handler = restoreAndRaise;
    sigemptyset(&restoring.sa_mask);
    restoring.sa_flags = SA_RESETHAND | SA_ONSTACK;
    for (int signal : FatalSignals) {
        struct sigaction current;
        if (sigaction(signal, nullptr, &current) == 0 && !(current.sa_flags & SA_SIGINFO) &&
            current.sa_handler == SIG_DFL)
            sigaction(signal, &restoring, nullptr);
    }
    installSignalStack();
}

// A process in the background of its controlling terminal is stopped when it touches the
// terminal's mode or reads from it, so it leaves both alone.
bool inBackground() {
    const pid_t foreground = tcgetpgrp(STDIN_FILENO);
    return foreground > 0 && foreground != getpgrp();
}

const std::chrono::steady_clock::time_point processStart = std::chrono::steady_clock::now();

} // namespace

void initKeyboard() {
    if (modeChanged || !isatty(STDIN_FILENO) || inBackground() ||
        tcgetattr(STDIN_FILENO, &savedMode) != 0)
        return;
    struct termios keys = savedMode;
    keys.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
    // Without this the terminal itself would take Ctrl+Q (and Ctrl+S) as flow control.
    keys.c_iflag &= ~static_cast<tcflag_t>(IXON);
    keys.c_cc[VMIN] = 1;
    keys.c_cc[VTIME] = 0;
    if (tcsetattr(STDIN_FILENO, TCSANOW, &keys) != 0)
        return;
    modeChanged = 1;
    std::atexit(restoreAtExit);
    catchFatalSignals();
}

void restoreKeyboard() {
    restoreMode();
}

bool keyWaiting() {
    if (pendingKey >= 0)
        return true;
    if (inputEnded || inBackground())
        return false;
    struct pollfd input = {STDIN_FILENO, POLLIN, 0};
    if (poll(&input, 1, 0) <= 0)
        return false;
    if (input.revents & POLLNVAL) {
        inputEnded = true;
        return false;
    }
    // Read the byte now: only a read tells a waiting key from the end of a pipe or file.
    unsigned char byte = 0;
    ssize_t count = read(STDIN_FILENO, &byte, 1);
    if (count == 1) {
        pendingKey = byte;
        return true;
    }
    if (count == 0 || (input.revents & (POLLHUP | POLLERR)))
        inputEnded = true;
    return false;
}

int readKey() {
    if (!keyWaiting())
        return -1;
    int key = pendingKey;
    pendingKey = -1;
    return key;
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
    const int fd = open(path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0)
        return false;
    // One write puts the whole text at the end of the file; only an interrupted or a short
    // write (a full disk) needs another one.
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

namespace {

// Transparent large pages are 2 MB on the common processors; a region aligned to that size
// can be backed by them throughout.
constexpr std::size_t LargePageBytes = std::size_t{2} << 20;

std::size_t roundToLargePages(std::size_t bytes) {
    return (bytes + LargePageBytes - 1) & ~(LargePageBytes - 1);
}

} // namespace

void* allocateLarge(std::size_t bytes) {
    const std::size_t span = roundToLargePages(bytes);
    void* mapped = mmap(nullptr, span + LargePageBytes, PROT_READ | PROT_WRITE,
                        MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapped == MAP_FAILED)
        return nullptr;
    // Trim the mapping to an aligned span.
    const auto start = reinterpret_cast<std::uintptr_t>(mapped);
    const std::uintptr_t aligned = (start + LargePageBytes - 1) & ~(LargePageBytes - 1);
    if (aligned != start)
        munmap(mapped, aligned - start);
    const std::uintptr_t end = start + span + LargePageBytes;
    if (end != aligned + span)
        munmap(reinterpret_cast<void*>(aligned + span), end - (aligned + span));
#ifdef MADV_HUGEPAGE
    madvise(reinterpret_cast<void*>(aligned), span, MADV_HUGEPAGE);
#endif
    return reinterpret_cast<void*>(aligned);
}

void releaseLarge(void* memory, std::size_t bytes) {
    if (memory != nullptr)
        munmap(memory, roundToLargePages(bytes));
}

namespace {

/// The calling thread's stack as the system accounts for it: its whole size, and the bytes
/// below the caller's frame; zeros when it cannot tell.
struct StackSpan {
    std::size_t size;
    std::size_t below;
};

StackSpan callerStack() {
    pthread_attr_t attributes;
    if (pthread_getattr_np(pthread_self(), &attributes) != 0)
        return {0, 0};
    void* low = nullptr;
    std::size_t size = 0;
    const bool known = pthread_attr_getstack(&attributes, &low, &size) == 0;
    pthread_attr_destroy(&attributes);
    const auto here = reinterpret_cast<std::uintptr_t>(__builtin_frame_address(0));
    const auto bottom = reinterpret_cast<std::uintptr_t>(low);
    if (!known || here <= bottom)
        return {0, 0};
    return {size, here - bottom};
}

/// An eighth of the address space that the process may take, or no limit.
std::size_t addressSpaceShare() {
    struct rlimit limit;
    if (getrlimit(RLIMIT_AS, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY)
        return SIZE_MAX;
    return static_cast<std::size_t>(limit.rlim_cur / 8);
}

struct StackJob {
    StackJob(const std::function<int(const StackGrant&)>& body, std::size_t reservedBytes,
             bool reduced)
        : body(&body), reservedBytes(reservedBytes), reduced(reduced) {}
    const std::function<int(const StackGrant&)>* body;
    std::size_t reservedBytes;
    bool reduced;
    int result = 0;
    // Set, under the lock, when the body has returned; only the polling run waits for it.
    std::mutex lock;
    std::condition_variable finished;
    bool done = false;
};

extern "C" void* runStackJob(void* argument) {
    auto* job = static_cast<StackJob*>(argument);
    void* signalStack = modeChanged ? installSignalStack() : nullptr;
    const std::size_t usable = callerStack().below;
    const StackGrant grant{usable != 0 ? usable : job->reservedBytes / 2, job->reservedBytes,
                           job->reduced};
    job->result = (*job->body)(grant);
    removeSignalStack(signalStack);
    {
        std::lock_guard<std::mutex> hold(job->lock);
        job->done = true;
    }
    job->finished.notify_one();
    return nullptr;
}

/// Starts runStackJob on a thread with the job's stack; false when none was made.
bool startStackJob(StackJob& job, pthread_t& thread) {
    pthread_attr_t attributes;
    if (pthread_attr_init(&attributes) != 0)
        return false;
    const bool started = pthread_attr_setstacksize(&attributes, job.reservedBytes) == 0 &&
                         pthread_create(&thread, &attributes, runStackJob, &job) == 0;
    pthread_attr_destroy(&attributes);
    return started;
}

} // namespace

int runWithStack(std::size_t stackBytes, const std::function<int(const StackGrant&)>& body) {
    const std::size_t share = addressSpaceShare();
#ifdef M_ARENA_MAX
    // Under an address-space limit the allocator's heap for a second thread would reserve tens
    // of megabytes of it, and once that fails it tries again on every allocation: the search
    // thread shares the main thread's heap instead (the main thread only waits for it).
    if (share != SIZE_MAX)
        mallopt(M_ARENA_MAX, 1);
#endif
    const std::size_t largest = std::min(testStackLimit(), share);
    for (std::size_t bytes = stackBytes; bytes >= MinimumStackBytes; bytes /= 2) {
        if (bytes > largest)
            continue;
        StackJob job(body, bytes, bytes != stackBytes);
        pthread_t thread;
        if (startStackJob(job, thread)) {
            pthread_join(thread, nullptr);
            return job.result;
        }
    }
    // Without a thread the body still runs, on the caller's stack.
    const StackSpan stack = callerStack();
    return body(StackGrant{stack.below, std::max(stack.size, stack.below), true});
}

bool runWithStackPolling(std::size_t stackBytes, const std::function<int()>& body,
                         std::uint32_t pollMillis, const std::function<void()>& poll, int& result) {
    const std::function<int(const StackGrant&)> granted = [&](const StackGrant&) { return body(); };
    StackJob job(granted, stackBytes, false);
    pthread_t thread;
    if (!startStackJob(job, thread))
        return false;
    const auto interval = std::chrono::milliseconds(pollMillis);
    std::unique_lock<std::mutex> hold(job.lock);
    while (!job.finished.wait_for(hold, interval, [&] { return job.done; })) {
        hold.unlock();
        poll();
        hold.lock();
    }
    hold.unlock();
    pthread_join(thread, nullptr);
    result = job.result;
    return true;
}

unsigned availableProcessors() {
    cpu_set_t set;
    if (sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0)
        return static_cast<unsigned>(CPU_COUNT(&set));
    const long online = sysconf(_SC_NPROCESSORS_ONLN);
    return online > 0 ? static_cast<unsigned>(online) : 1;
}

unsigned runThreadsPolling(std::size_t stackBytes, unsigned count,
                           const std::function<void(unsigned)>& body, std::uint32_t pollMillis,
                           const std::function<void()>& poll) {
    // Reserved up front: each job keeps a pointer to its body.
    std::vector<std::function<int(const StackGrant&)>> bodies;
    bodies.reserve(count);
    std::vector<std::unique_ptr<StackJob>> jobs;
    std::vector<pthread_t> threads(count);
    unsigned started = 0;
    while (started < count) {
        bodies.emplace_back([&body, started](const StackGrant&) {
            body(started);
            return 0;
        });
        jobs.push_back(std::make_unique<StackJob>(bodies.back(), stackBytes, false));
        if (!startStackJob(*jobs.back(), threads[started]))
            break;
        ++started;
    }
    const auto interval = std::chrono::milliseconds(pollMillis);
    for (unsigned i = 0; i < started; ++i) {
        StackJob& job = *jobs[i];
        std::unique_lock<std::mutex> hold(job.lock);
        while (!job.finished.wait_for(hold, interval, [&] { return job.done; })) {
            hold.unlock();
            poll();
            hold.lock();
        }
    }
    for (unsigned i = 0; i < started; ++i)
        pthread_join(threads[i], nullptr);
    return started;
}

} // namespace kravix::platform
