// Fuzz target: rowpack on a level dump of any bytes. It writes whole rows of 3 bytes, at most
// the 100 rows of a complete dump, and prints one line per row it wrote.
#include "tool_support.h"

int rowpackMain();

using kravix::fuzz::require;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    kravix::fuzz::enterScratchDirectory();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    kravix::fuzz::writeFile("lv.dat", data, size);
    const int status = kravix::fuzz::runTool([] { return rowpackMain(); });
    const std::string rows = kravix::fuzz::readFile("levels.bit");
    const std::string console = kravix::fuzz::readFile(kravix::fuzz::ConsoleFile);
    require(rows.size() % 3 == 0 && rows.size() <= 300, "levels.bit is not a set of whole rows");
    require(kravix::fuzz::countLines(console) >= rows.size() / 3,
            "fewer console lines than rows written");
    if (status == 0)
        require(rows.size() == 300 && size >= 1935, "a complete run without every row");
    return 0;
}
