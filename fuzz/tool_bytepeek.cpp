// Fuzz target: bytepeek on a file of any bytes. The dump has one line per 16 bytes plus the
// line of the last, short chunk, and every line has the width its chunk gives it.
#include "tool_support.h"

int bytepeekMain(int argc, char** argv);

using kravix::fuzz::require;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    kravix::fuzz::enterScratchDirectory();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    kravix::fuzz::writeFile("dump.bin", data, size);
    char name[] = "bytepeek", file[] = "dump.bin";
    char* argv[] = {name, file, nullptr};
    const int status = kravix::fuzz::runTool([&] { return bytepeekMain(2, argv); });
    require(status == 0, "bytepeek failed on a readable file");
    const std::string dump = kravix::fuzz::readFile(kravix::fuzz::ConsoleFile);
    require(kravix::fuzz::countLines(dump) == size / 16 + 1, "a dump of the wrong line count");
    std::size_t start = 0;
    for (std::size_t offset = 0; start < dump.size(); offset += 16) {
        const std::size_t end = dump.find('\n', start);
        const std::size_t n = offset + 16 <= size ? 16 : size - offset;
        const std::size_t digits = offset >= 0x10000 ? (offset >= 0x100000 ? 6 : 5) : 4;
        require(end - start == digits + 3 + 48 + 2 + n, "a dump line of the wrong width");
        require(dump.compare(start + digits, 3, ":  ") == 0, "a dump line without its offset");
        start = end + 1;
    }
    return 0;
}
