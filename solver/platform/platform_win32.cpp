// Windows implementation of the platform layer: console keys, clocks, a deep stack.
#include "platform/platform.h"

#include "platform/stack_hook.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

namespace kravix::platform {

namespace {

// Where keys come from. A console is read through its input events; a pipe or a file on
// standard input is read byte by byte, so that tests can send keys through it.
enum class KeySource { Unknown, Console, Pipe, PipeReader, File, None };

KeySource source = KeySource::Unknown;
HANDLE input = nullptr;

// A key read ahead by keyWaiting, handed out by the next readKey.
int pendingKey = -1;
bool inputEnded = false;

// Bytes that the pipe reader thread has read and keyWaiting has not yet taken. Plain data
// without destructors, because the thread may still be reading while the process ends.
struct PipeBytes {
    SRWLOCK lock = SRWLOCK_INIT;
    unsigned char ring[4096];
    std::size_t first = 0;
    std::size_t count = 0;
    bool ended = false;
    bool stopping = false;
};
PipeBytes pipeBytes;
HANDLE firstReadDone = nullptr;
HANDLE pipeReader = nullptr;

DWORD WINAPI readPipe(LPVOID) {
    for (bool first = true;; first = false) {
        AcquireSRWLockExclusive(&pipeBytes.lock);
        const std::size_t room = sizeof pipeBytes.ring - pipeBytes.count;
        const bool stopping = pipeBytes.stopping;
        ReleaseSRWLockExclusive(&pipeBytes.lock);
        if (stopping)
            return 0;
        if (room == 0) {
            Sleep(5);
            continue;
        }
        unsigned char chunk[sizeof pipeBytes.ring];
        DWORD count = 0;
        const bool read =
            ReadFile(input, chunk, static_cast<DWORD>(room), &count, nullptr) && count > 0;
        AcquireSRWLockExclusive(&pipeBytes.lock);
        for (DWORD i = 0; i < count; ++i)
            pipeBytes.ring[(pipeBytes.first + pipeBytes.count++) % sizeof pipeBytes.ring] =
                chunk[i];
        pipeBytes.ended = !read;
        ReleaseSRWLockExclusive(&pipeBytes.lock);
        if (first)
            SetEvent(firstReadDone);
        if (!read)
            return 0;
    }
}

// Lets the reader thread end before the process does: Wine now and then kills a process that
// ends while one of its threads is inside a read of a host pipe. A pipe whose writer has closed
// it ends the thread at once; one still open keeps its reader, after a short wait.
extern "C" void stopPipeReader() {
    if (pipeReader == nullptr)
        return;
    AcquireSRWLockExclusive(&pipeBytes.lock);
    pipeBytes.stopping = true;
    ReleaseSRWLockExclusive(&pipeBytes.lock);
    WaitForSingleObject(pipeReader, 200);
    CloseHandle(pipeReader);
    pipeReader = nullptr;
}

// Wine hands a pipe of the host system to the program as a pipe that cannot be peeked at, so
// there a thread of its own reads it. Bytes already in the pipe at the start are taken in
// before the program asks for its first key.
KeySource startPipeReader() {
    firstReadDone = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    HANDLE thread = firstReadDone == nullptr
                        ? nullptr
                        : CreateThread(nullptr, 64 * 1024, readPipe, nullptr,
                                       STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
    if (thread == nullptr)
        return KeySource::None;
    pipeReader = thread;
    std::atexit(stopPipeReader);
    WaitForSingleObject(firstReadDone, 50);
    return KeySource::PipeReader;
}

KeySource findKeySource() {
    input = GetStdHandle(STD_INPUT_HANDLE);
    if (input == nullptr || input == INVALID_HANDLE_VALUE)
        return KeySource::None;
    DWORD mode = 0;
    if (GetConsoleMode(input, &mode))
        return KeySource::Console;
    switch (GetFileType(input)) {
    case FILE_TYPE_PIPE: {
        DWORD available = 0;
        if (PeekNamedPipe(input, nullptr, 0, nullptr, &available, nullptr) ||
            GetLastError() == ERROR_BROKEN_PIPE)
            return KeySource::Pipe;
        return startPipeReader();
    }
    case FILE_TYPE_DISK:
        return KeySource::File;
    default:
        // The NUL device and other character devices: a read could block, and none gives keys.
        return KeySource::None;
    }
}

KeySource keySource() {
    if (source == KeySource::Unknown)
        source = findKeySource();
    return source;
}

bool readInputByte() {
    unsigned char byte = 0;
    DWORD count = 0;
    if (!ReadFile(input, &byte, 1, &count, nullptr) || count != 1) {
        inputEnded = true;
        return false;
    }
    pendingKey = byte;
    return true;
}

bool isModifierKey(WORD key) {
    switch (key) {
    case VK_SHIFT:
    case VK_CONTROL:
    case VK_MENU:
    case VK_LSHIFT:
    case VK_RSHIFT:
    case VK_LCONTROL:
    case VK_RCONTROL:
    case VK_LMENU:
    case VK_RMENU:
    case VK_LWIN:
    case VK_RWIN:
    case VK_CAPITAL:
    case VK_NUMLOCK:
    case VK_SCROLL:
        return true;
    default:
        return false;
    }
}

// The console's input events are read one by one, and only a key press counts: the release of
// a key, a lone Shift or Ctrl, mouse and window events are dropped. A key without a character
// (an arrow, a function key) reads as 0.
bool consoleKeyWaiting() {
    // A wait that does not wait: Wine's terminal console takes in typed keys only on a wait.
    WaitForSingleObject(input, 0);
    DWORD events = 0;
    while (GetNumberOfConsoleInputEvents(input, &events) && events > 0) {
        INPUT_RECORD record;
        DWORD count = 0;
        if (!ReadConsoleInputW(input, &record, 1, &count) || count != 1)
            return false;
        if (record.EventType != KEY_EVENT || !record.Event.KeyEvent.bKeyDown)
            continue;
        const KEY_EVENT_RECORD& key = record.Event.KeyEvent;
        if (key.uChar.UnicodeChar != 0)
            pendingKey = key.uChar.UnicodeChar;
        // Wine's terminal console gives Esc no character.
        else if (key.wVirtualKeyCode == VK_ESCAPE)
            pendingKey = 27;
        else if (!isModifierKey(key.wVirtualKeyCode))
            pendingKey = 0;
        if (pendingKey >= 0)
            return true;
    }
    return false;
}

bool pipeKeyWaiting() {
    DWORD available = 0;
    if (!PeekNamedPipe(input, nullptr, 0, nullptr, &available, nullptr)) {
        // A broken pipe is one whose writer has gone and whose bytes were all read.
        inputEnded = true;
        return false;
    }
    return available > 0 && readInputByte();
}

bool pipeReaderKeyWaiting() {
    AcquireSRWLockExclusive(&pipeBytes.lock);
    if (pipeBytes.count > 0) {
        pendingKey = pipeBytes.ring[pipeBytes.first];
        pipeBytes.first = (pipeBytes.first + 1) % sizeof pipeBytes.ring;
        --pipeBytes.count;
    } else if (pipeBytes.ended) {
        inputEnded = true;
    }
    ReleaseSRWLockExclusive(&pipeBytes.lock);
    return pendingKey >= 0;
}

const LARGE_INTEGER clockStart = [] {
    LARGE_INTEGER now;
    QueryPerformanceCounter(&now);
    return now;
}();

} // namespace

// The console's own mode needs no change: key presses wait in its input buffer as events,
// without echo, until they are read, and Ctrl+Q arrives as character 17.
void initKeyboard() {
    keySource();
}

void restoreKeyboard() {
    stopPipeReader();
}

bool keyWaiting() {
    if (pendingKey >= 0)
        return true;
    if (inputEnded)
        return false;
    switch (keySource()) {
    case KeySource::Console:
        return consoleKeyWaiting();
    case KeySource::Pipe:
        return pipeKeyWaiting();
    case KeySource::PipeReader:
        return pipeReaderKeyWaiting();
    case KeySource::File:
        return readInputByte();
    default:
        return false;
    }
}

int readKey() {
    if (!keyWaiting())
        return -1;
    int key = pendingKey;
    pendingKey = -1;
    return key;
}

std::uint32_t processMillis() {
    LARGE_INTEGER now, frequency;
    QueryPerformanceCounter(&now);
    QueryPerformanceFrequency(&frequency);
    const std::uint64_t ticks = static_cast<std::uint64_t>(now.QuadPart - clockStart.QuadPart);
    const std::uint64_t perSecond = static_cast<std::uint64_t>(frequency.QuadPart);
    // Whole seconds and the rest apart, so that the product cannot overflow.
    const std::uint64_t millis = ticks / perSecond * 1000 + ticks % perSecond * 1000 / perSecond;
    return static_cast<std::uint32_t>(millis);
}

std::string localDateLine() {
    static const char* const weekdays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static const char* const months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                         "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    SYSTEMTIME local;
    GetLocalTime(&local);
    char line[64];
    std::snprintf(line, sizeof line, "%s %s %2d %02d:%02d:%02d %d", weekdays[local.wDayOfWeek % 7],
                  months[(local.wMonth + 11) % 12], local.wDay, local.wHour, local.wMinute,
                  local.wSecond, local.wYear);
    return line;
}

namespace {

// The lowest pages of a stack are the system's: a guard page and the reserve in which a stack
// overflow is reported.
constexpr std::size_t SystemStackGuard = 64 * 1024;

/// The calling thread's stack: the size of its reservation, in which the caller's frame lies,
/// and the bytes below that frame that the system leaves to it; zeros when it cannot tell.
struct StackSpan {
    std::size_t size;
    std::size_t below;
};

StackSpan callerStack() {
    void* const here = __builtin_frame_address(0);
    MEMORY_BASIC_INFORMATION region;
    if (VirtualQuery(here, &region, sizeof region) == 0)
        return {0, 0};
    // Committed and reserved parts are regions of one allocation; the one that holds the
    // caller's frame reaches up to the top of the stack.
    const auto at = reinterpret_cast<std::uintptr_t>(here);
    const auto bottom = reinterpret_cast<std::uintptr_t>(region.AllocationBase);
    const auto top = reinterpret_cast<std::uintptr_t>(region.BaseAddress) + region.RegionSize;
    return {top - bottom, at - bottom > SystemStackGuard ? at - bottom - SystemStackGuard : 0};
}

struct StackJob {
    const std::function<int(const StackGrant&)>* body;
    std::size_t reservedBytes;
    bool reduced;
    int result;
};

DWORD WINAPI runStackJob(LPVOID argument) {
    auto* job = static_cast<StackJob*>(argument);
    const std::size_t usable = callerStack().below;
    const StackGrant grant{usable != 0 ? usable : job->reservedBytes / 2, job->reservedBytes,
                           job->reduced};
    job->result = (*job->body)(grant);
    return 0;
}

} // namespace

bool appendToFile(const char* path, const std::string& text) {
    // The file is written as a text-mode file of this platform: CR LF line ends.
    std::string lines;
    lines.reserve(text.size() + text.size() / 16);
    for (char c : text) {
        if (c == '\n')
            lines += '\r';
        lines += c;
    }
    const HANDLE file = CreateFileA(path, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                    nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    // Appenders in other processes wait for the lock, so that each text lands whole at the
    // end of the file even where appending is not atomic by itself.
    OVERLAPPED whole = {};
    const bool locked = LockFileEx(file, LOCKFILE_EXCLUSIVE_LOCK, 0, MAXDWORD, MAXDWORD, &whole);
    DWORD written = 0;
    const LARGE_INTEGER none = {};
    const bool ok =
        SetFilePointerEx(file, none, nullptr, FILE_END) &&
        WriteFile(file, lines.data(), static_cast<DWORD>(lines.size()), &written, nullptr);
    if (locked)
        UnlockFileEx(file, 0, MAXDWORD, MAXDWORD, &whole);
    CloseHandle(file);
    return ok && written == lines.size();
}

void* allocateLarge(std::size_t bytes) {
    // Reserved and committed at once, but backed by memory only page by page as it is touched;
    // Windows hands such pages out zero-filled.
    return VirtualAlloc(nullptr, bytes, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
}

void releaseLarge(void* memory, std::size_t) {
    if (memory != nullptr)
        VirtualFree(memory, 0, MEM_RELEASE);
}

int runWithStack(std::size_t stackBytes, const std::function<int(const StackGrant&)>& body) {
    const std::size_t largest = testStackLimit();
    for (std::size_t bytes = stackBytes; bytes >= MinimumStackBytes; bytes /= 2) {
        if (bytes > largest)
            continue;
        StackJob job{&body, bytes, bytes != stackBytes, 0};
        // Reserved address space only: the pages are committed as the recursion reaches them.
        HANDLE thread = CreateThread(nullptr, bytes, runStackJob, &job,
                                     STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
        if (thread == nullptr)
            continue;
        WaitForSingleObject(thread, INFINITE);
        CloseHandle(thread);
        return job.result;
    }
    // Without a thread the body still runs, on the caller's stack.
    const StackSpan stack = callerStack();
    return body(StackGrant{stack.below, stack.size > stack.below ? stack.size : stack.below, true});
}

bool runWithStackPolling(std::size_t stackBytes, const std::function<int()>& body,
                         std::uint32_t pollMillis, const std::function<void()>& poll, int& result) {
    const std::function<int(const StackGrant&)> granted = [&](const StackGrant&) { return body(); };
    StackJob job{&granted, stackBytes, false, 0};
    HANDLE thread = CreateThread(nullptr, stackBytes, runStackJob, &job,
                                 STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
    if (thread == nullptr)
        return false;
    while (WaitForSingleObject(thread, pollMillis) == WAIT_TIMEOUT)
        poll();
    CloseHandle(thread);
    result = job.result;
    return true;
}

unsigned availableProcessors() {
    const DWORD count = GetActiveProcessorCount(ALL_PROCESSOR_GROUPS);
    return count > 0 ? static_cast<unsigned>(count) : 1;
}

unsigned runThreadsPolling(std::size_t stackBytes, unsigned count,
                           const std::function<void(unsigned)>& body, std::uint32_t pollMillis,
                           const std::function<void()>& poll) {
    // Reserved up front: each job keeps a pointer to its body.
    std::vector<std::function<int(const StackGrant&)>> bodies;
    bodies.reserve(count);
    std::vector<StackJob> jobs;
    jobs.reserve(count);
    std::vector<HANDLE> threads;
    threads.reserve(count);
    while (threads.size() < count) {
        const unsigned index = static_cast<unsigned>(threads.size());
        bodies.emplace_back([&body, index](const StackGrant&) {
            body(index);
            return 0;
        });
        jobs.push_back(StackJob{&bodies.back(), stackBytes, false, 0});
        HANDLE thread = CreateThread(nullptr, stackBytes, runStackJob, &jobs.back(),
                                     STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
        if (thread == nullptr)
            break;
        threads.push_back(thread);
    }
    // One handle at a time: a wait for all of them at once takes at most 64.
    for (HANDLE thread : threads) {
        while (WaitForSingleObject(thread, pollMillis) == WAIT_TIMEOUT)
            poll();
        CloseHandle(thread);
    }
    return static_cast<unsigned>(threads.size());
}

} // namespace kravix::platform
