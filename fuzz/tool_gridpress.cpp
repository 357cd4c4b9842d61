// Fuzz target: gridpress on a text file of any bytes. Its records are whole, and no more of
// them are written than levels were counted.
#include "tool_support.h"

int gridpressMain(int argc, char** argv);

using kravix::fuzz::require;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    kravix::fuzz::enterScratchDirectory();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    kravix::fuzz::writeFile("levels.txt", data, size);
    char name[] = "gridpress", file[] = "levels.txt";
    char* argv[] = {name, file, nullptr};
    const int status = kravix::fuzz::runTool([&] { return gridpressMain(2, argv); });
    require(status == 0, "gridpress failed on a readable file");
    const std::string records = kravix::fuzz::readFile("output.bin");
    require(records.size() % 14 == 0, "output.bin holds a broken record");
    const std::string console = kravix::fuzz::readFile(kravix::fuzz::ConsoleFile);
    require(console.rfind("GRIDPRESS v.0.1 - converts TXT files to MSX Crateline levels\n", 0) == 0,
            "gridpress did not start with its banner");
    // Every level takes at least one line of the file, and every record one level.
    require(records.size() / 14 <= size / 2 + 1, "more records than the file has levels");
    return 0;
}
