// The solver plugin interface of Windows box-pushing programs (see docs/windows.md, "The
// plugin DLL"): the status structure that SolveEx fills and the types of the exports, as the DLL
// and the test host both see them.
#pragma once

#include <cstdint>

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

namespace kravix::plugin {

// The hosts compile the structure with 1-byte packing.
#pragma pack(push, 1)
struct PluginStatus {
    std::uint32_t size;  ///< set by the host: the bytes the plugin may fill
    std::uint32_t flags; ///< PluginFlag* bits
    std::int64_t movesGenerated;
    std::int64_t pushesGenerated;
    std::int64_t statesGenerated;
    char statusText[256];
    std::uint32_t timeMs;
};
#pragma pack(pop)
static_assert(sizeof(PluginStatus) == 292, "the hosts' structure is 292 bytes");

inline constexpr std::uint32_t PluginFlagSolution = 1;
inline constexpr std::uint32_t PluginFlagOptimalMoves = 2;
inline constexpr std::uint32_t PluginFlagOptimalPushes = 4;
/// Optimal in moves among the solutions optimal in the primary metric.
inline constexpr std::uint32_t PluginFlagSecondaryMoves = 64;

using PluginCallback = int(__stdcall*)(void);
using SolveExFunction = int(__stdcall*)(unsigned width, unsigned height, char* board,
                                        char* solution, unsigned solutionBufferSize,
                                        PluginStatus* status, PluginCallback callback);
using GetConstraintsFunction = void(__stdcall*)(unsigned* maxWidth, unsigned* maxHeight,
                                                unsigned* maxBoxes);
using GetPluginNameFunction = void(__stdcall*)(char* name, unsigned nameBufferSize);
using ConfigureFunction = void(__stdcall*)(HWND parent);
using ShowAboutFunction = void(__stdcall*)(HWND parent);
using TerminateFunction = int(__stdcall*)(void);

/// The settings file, beside the DLL.
inline constexpr const wchar_t* SettingsFileName = L"KravixPlugin.ini";
/// What GetPluginName answers, cut to the buffer.
inline constexpr const char* PluginName = "Kravix push-optimal solver 1.0";

} // namespace kravix::plugin
