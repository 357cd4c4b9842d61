// Runs a program with a Windows pipe on its standard input, as a Windows console or script
// would: pipe_feeder [--late] HEXBYTES PROGRAM [ARGUMENT]. The bytes (two hex digits each, or
// "-" for none) go into the pipe, before the program starts or, with --late, a second after; then
// the pipe is closed. The program's output passes through, and its exit status is the feeder's.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

std::string bytesOf(const char* hex) {
    std::string bytes;
    for (const char* digit = hex; digit[0] != '\0' && digit[1] != '\0'; digit += 2)
        bytes += static_cast<char>(std::strtoul(std::string(digit, 2).c_str(), nullptr, 16));
    return bytes;
}

} // namespace

int main(int argc, char** argv) {
    const bool late = argc > 1 && std::string(argv[1]) == "--late";
    const int first = late ? 2 : 1;
    if (argc < first + 2) {
        std::fprintf(stderr, "usage: pipe_feeder [--late] HEXBYTES PROGRAM [ARGUMENT]\n");
        return 2;
    }
    const std::string bytes = bytesOf(argv[first]);
    std::string commandLine = std::string("\"") + argv[first + 1] + "\"";
    if (argc > first + 2)
        commandLine += std::string(" ") + argv[first + 2];

    SECURITY_ATTRIBUTES inherited{sizeof inherited, nullptr, TRUE};
    HANDLE reading = nullptr, writing = nullptr;
    if (!CreatePipe(&reading, &writing, &inherited, 0) ||
        !SetHandleInformation(writing, HANDLE_FLAG_INHERIT, 0))
        return 2;
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = reading;
    startup.hStdOutput = GetStdHandle(STD_OUTPUT_HANDLE);
    startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);

    DWORD written = 0;
    if (!late && !bytes.empty())
        WriteFile(writing, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
    PROCESS_INFORMATION process;
    if (!CreateProcessA(nullptr, commandLine.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr,
                        &startup, &process)) {
        std::fprintf(stderr, "cannot start %s\n", argv[first + 1]);
        return 2;
    }
    CloseHandle(reading);
    if (late) {
        Sleep(1000);
        WriteFile(writing, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
    }
    CloseHandle(writing);
    WaitForSingleObject(process.hProcess, INFINITE);
    DWORD status = 2;
    GetExitCodeProcess(process.hProcess, &status);
    return static_cast<int>(status);
}
