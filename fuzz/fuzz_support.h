// What the fuzz targets share: the input as a text, a check that stops the run with a message
// (the fuzzer records the input that broke it), and a private directory for programs that
// read and write files by fixed names.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <unistd.h>

namespace kravix::fuzz {

inline std::string textOf(const std::uint8_t* data, std::size_t size) {
    return std::string(reinterpret_cast<const char*>(data), size);
}

/// Fails the run when `holds` is false: the fuzzer reports it as a crash with this input.
inline void require(bool holds, const char* what) {
    if (holds)
        return;
    std::fprintf(stderr, "fuzz check failed: %s\n", what);
    std::abort();
}

/// Moves the process into a fresh directory under TMPDIR (or /tmp), where the programs under
/// test write their fixed-name files. The directory is left behind for the caller to remove.
inline void enterScratchDirectory() {
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/kravix-fuzz-XXXXXX";
    require(mkdtemp(pattern.data()) != nullptr, "cannot make a scratch directory");
    require(chdir(pattern.c_str()) == 0, "cannot enter the scratch directory");
}

/// Replaces the file `name` with the given bytes.
inline void writeFile(const char* name, const std::uint8_t* data, std::size_t size) {
    std::FILE* file = std::fopen(name, "wb");
    require(file != nullptr, "cannot write an input file");
    if (size > 0)
        require(std::fwrite(data, 1, size, file) == size, "short write of an input file");
    require(std::fclose(file) == 0, "cannot close an input file");
}

/// The bytes of the file `name`, or an empty text when it does not exist.
inline std::string readFile(const char* name) {
    std::string bytes;
    std::FILE* file = std::fopen(name, "rb");
    if (file == nullptr)
        return bytes;
    char buffer[4096];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, file)) > 0;)
        bytes.append(buffer, n);
    std::fclose(file);
    return bytes;
}

} // namespace kravix::fuzz
