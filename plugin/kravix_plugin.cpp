// The solver as a plugin of Windows box-pushing programs: KravixPlugin.dll (i686) and
// KravixPlugin64.dll (x86-64). Every export is __stdcall under its plain name. SolveEx hands
// the board to the in-memory entry (driver/board_solve.h), which solves it with the 16-bit
// model and the console's search; the rest is the interface's bookkeeping and the settings
// file KravixPlugin.ini beside the DLL.
#include "plugin_api.h"

#include "driver/board_solve.h"
#include "driver/file_run.h"
#include "tables/maze_model.h"
#include "types.h"

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstring>
#include <mutex>
#include <sstream>
#include <string>

static_assert(KRAVIX_CELL_BITS == 16, "the plugin solves with the 16-bit model");

namespace kravix::plugin {

namespace {

/// The default memory budget: what a 32-bit host leaves of its address space, or the most
/// that AvailableMemoryMBytes allows.
constexpr std::int32_t DefaultMemoryMBytes = sizeof(void*) >= 8 ? 2047 : 512;

std::atomic<bool> terminateRequested{false};
/// One solve at a time: the search has state of its own for the whole process.
std::mutex solveLock;

/// The full path of this DLL, or an empty text.
std::wstring modulePath() {
    HMODULE module = nullptr;
    if (!GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS |
                                GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                            reinterpret_cast<LPCWSTR>(&modulePath), &module))
        return {};
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length =
            GetModuleFileNameW(module, path.data(), static_cast<DWORD>(path.size()));
        if (length == 0)
            return {};
        if (length < path.size()) {
            path.resize(length);
            return path;
        }
        path.resize(path.size() * 2);
    }
}

std::wstring settingsPath() {
    std::wstring path = modulePath();
    const std::size_t slash = path.find_last_of(L"\\/");
    path.resize(slash == std::wstring::npos ? 0 : slash + 1);
    return path + SettingsFileName;
}

struct LoadedSettings {
    BoardSettings values;
    bool found = false;   ///< the file exists and was read
    bool accepted = true; ///< no value of it was rejected
    std::string messages; ///< the warnings and errors of reading it, a line each
};

/// The settings: the defaults, then KravixPlugin.ini when it exists. Read at every call, so
/// that a changed file takes effect without reloading the DLL.
LoadedSettings loadSettings() {
    LoadedSettings settings;
    settings.values.availableMemoryMBytes = DefaultMemoryMBytes;
    const HANDLE file = CreateFileW(settingsPath().c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return settings;
    std::string text;
    char chunk[4096];
    DWORD count = 0;
    while (ReadFile(file, chunk, sizeof chunk, &count, nullptr) && count > 0)
        text.append(chunk, count);
    CloseHandle(file);
    settings.found = true;
    std::istringstream source(text);
    settings.accepted = readBoardSettings(source, settings.values, settings.messages);
    return settings;
}

/// Copies `text` into a buffer of `size` bytes, cut to fit, always with its NUL.
void copyCut(char* buffer, std::size_t size, const std::string& text) {
    if (buffer == nullptr || size == 0)
        return;
    const std::size_t n = std::min(text.size(), size - 1);
    std::memcpy(buffer, text.data(), n);
    buffer[n] = '\0';
}

/// Fills the host's structure as far as the size that the host set allows.
void writeStatus(PluginStatus* status, const BoardReport& report, const std::string& text) {
    if (status == nullptr)
        return;
    PluginStatus filled = {};
    filled.size = status->size;
    if (report.result == BoardSolved)
        filled.flags = PluginFlagSolution | PluginFlagOptimalPushes |
                       (report.fewestMoves ? PluginFlagSecondaryMoves : 0);
    // The search generates pushes only; every push it made is counted.
    filled.movesGenerated = 0;
    filled.pushesGenerated = static_cast<std::int64_t>(report.pushesMade);
    filled.statesGenerated = static_cast<std::int64_t>(report.statesStored);
    copyCut(filled.statusText, sizeof filled.statusText, text);
    filled.timeMs = report.millis;
    const std::size_t bytes = std::min<std::size_t>(status->size, sizeof(PluginStatus));
    if (bytes <= sizeof filled.size)
        return;
    char* target = reinterpret_cast<char*>(status);
    std::memcpy(target + sizeof filled.size,
                reinterpret_cast<const char*>(&filled) + sizeof filled.size,
                bytes - sizeof filled.size);
    // A structure that ends inside the text still holds a terminated text.
    const std::size_t textStart = offsetof(PluginStatus, statusText);
    if (bytes > textStart && bytes < textStart + sizeof filled.statusText)
        target[bytes - 1] = '\0';
}

int solve(unsigned width, unsigned height, const char* board, char* solution,
          unsigned solutionBufferSize, PluginStatus* status, PluginCallback callback) {
    std::unique_lock<std::mutex> running(solveLock, std::try_to_lock);
    if (!running.owns_lock()) {
        BoardReport busy;
        busy.result = BoardFailed;
        copyCut(solution, solutionBufferSize, "");
        writeStatus(status, busy, "Another solve of this plugin is running");
        return BoardFailed;
    }
    terminateRequested.store(false);
    const LoadedSettings settings = loadSettings();
    if (!settings.accepted) {
        BoardReport rejected;
        rejected.result = BoardBadSettings;
        copyCut(solution, solutionBufferSize, "");
        const std::string first = settings.messages.substr(0, settings.messages.find('\n'));
        writeStatus(status, rejected, "KravixPlugin.ini: " + first);
        return BoardBadSettings;
    }
    BoardRequest request;
    request.width = width;
    request.height = height;
    request.board = board;
    request.solution = solution;
    request.solutionSize = solutionBufferSize;
    request.settings = settings.values;
    request.stop = [callback] {
        return terminateRequested.load() || (callback != nullptr && callback() != 0);
    };
    const BoardReport report = solveBoard(request);
    writeStatus(status, report, report.status);
    return report.result;
}

std::wstring widen(const std::string& text) {
    return std::wstring(text.begin(), text.end());
}

} // namespace

} // namespace kravix::plugin

using namespace kravix::plugin;

extern "C" {

__declspec(dllexport) int __stdcall SolveEx(unsigned width, unsigned height, char* board,
                                            char* solution, unsigned solutionBufferSize,
                                            PluginStatus* status, PluginCallback callback) {
    // Nothing may escape into the host.
    try {
        return solve(width, height, board, solution, solutionBufferSize, status, callback);
    } catch (...) {
        return kravix::BoardFailed;
    }
}

__declspec(dllexport) void __stdcall GetConstraints(unsigned* maxWidth, unsigned* maxHeight,
                                                    unsigned* maxBoxes) {
    if (maxWidth != nullptr)
        *maxWidth = kravix::GridLimit;
    if (maxHeight != nullptr)
        *maxHeight = kravix::GridLimit;
    if (maxBoxes != nullptr)
        *maxBoxes = kravix::TokenLimit;
}

__declspec(dllexport) void __stdcall GetPluginName(char* name, unsigned nameBufferSize) {
    copyCut(name, nameBufferSize, PluginName);
}

__declspec(dllexport) void __stdcall Configure(HWND parent) {
    try {
        const LoadedSettings settings = loadSettings();
        const kravix::BoardSettings& v = settings.values;
        std::wstring text = L"Settings file:\n" + settingsPath() + L"\n";
        text += settings.found ? L"(read at every solve; edit it with a text editor)\n"
                               : L"(not found: the defaults apply)\n";
        text += L"\n[Setup]\nAvailableMemoryMBytes=" + std::to_wstring(v.availableMemoryMBytes) +
                L"\nDeadEndGroupSize=" + std::to_wstring(v.deadEndGroupSize) + L"\nPuzzleSeconds=" +
                std::to_wstring(v.puzzleSeconds) + (v.puzzleSeconds == 0 ? L" (no limit)" : L"") +
                L"\nThreads=" + std::to_wstring(v.threads) +
                (v.threads == 0 ? L" (one per processor)" : L"") + L"\nMoves=" +
                (v.fewestMoves ? L"fewest" : L"any") + L"\n";
        if (!settings.messages.empty())
            text += L"\n" + widen(settings.messages);
        if (!settings.accepted)
            text += L"\nSolving answers \"invalid configuration\" until the file is corrected.\n";
        MessageBoxW(parent, text.c_str(), L"Kravix push-optimal solver: settings",
                    MB_OK | MB_ICONINFORMATION);
    } catch (...) {
    }
}

__declspec(dllexport) void __stdcall ShowAbout(HWND parent) {
    try {
        const std::wstring text =
            L"Kravix push-optimal solver, version " + widen(kravix::Version) +
            L"\n\nFinds solutions with the fewest possible pushes, with the 16-bit model of "
            L"LKravix.\n" +
            (sizeof(void*) >= 8 ? L"64-bit plugin (KravixPlugin64.dll)"
                                : L"32-bit plugin (KravixPlugin.dll)");
        MessageBoxW(parent, text.c_str(), L"About Kravix", MB_OK | MB_ICONINFORMATION);
    } catch (...) {
    }
}

__declspec(dllexport) int __stdcall Terminate(void) {
    terminateRequested.store(true);
    return 0;
}

} // extern "C"
