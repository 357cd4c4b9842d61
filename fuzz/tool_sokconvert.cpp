// Fuzz target: sokconvert's reading and writing on a collection file of any bytes. Its layout
// file must read back in the solver: one puzzle for each one written, each with one label, no
// character the layout scan refuses, no control character, and no grid larger than the solver
// takes. Its index has a line of five fields for every board.
#include "fuzz_support.h"
#include "tool_support.h"

#include "collection.h"
#include "driver/file_run.h"
#include "text/layout_scan.h"
#include "text/puzzle_layout.h"
#include "types.h"

#include <sstream>

using kravix::fuzz::require;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text = kravix::fuzz::textOf(data, size);
    const sokconvert::Collection collection = sokconvert::readCollection(text);
    const sokconvert::Conversion result = sokconvert::convert(collection, "fuzz");
    require(result.written + result.tooLarge == collection.puzzles.size(),
            "a puzzle neither written nor skipped");
    require(result.messages.size() == result.tooLarge, "a skipped board without its message");
    require(result.layout.empty() || result.layout.back() == '\n', "a last line without its end");
    for (char c : result.layout)
        require(c == '\n' || c == '\t' || (static_cast<unsigned char>(c) >= 0x20 && c != 0x7f),
                "a control character in the layout file");
    require(result.boards.size() == collection.puzzles.size(), "a board missing from the index");
    std::size_t writtenBoards = 0;
    for (const sokconvert::BoardEntry& board : result.boards)
        writtenBoards += board.written ? 1 : 0;
    require(writtenBoards == result.written, "the index counts other boards written");
    const std::string index = sokconvert::indexText(result);
    require(kravix::fuzz::countLines(index) == result.boards.size(), "an index line split");
    std::size_t tabs = 0;
    for (char c : index) {
        tabs += c == '\t' ? 1 : 0;
        if (c == '\n') {
            require(tabs == 4, "an index line without its five fields");
            tabs = 0;
        }
    }

    std::istringstream layout(result.layout);
    kravix::PendingLine pending;
    std::string puzzle;
    std::size_t cut = 0;
    while (kravix::nextPuzzleText(layout, pending, puzzle)) {
        ++cut;
        std::size_t labels = 0;
        for (std::size_t at = 0; (at = puzzle.find("\nLabel=", at)) != std::string::npos; ++at)
            ++labels;
        require(labels == 1, "a puzzle without exactly one label");
        kravix::PuzzleLayout sizes;
        std::istringstream scan(puzzle);
        const int scanned = kravix::scanLayout(scan, sizes);
        require(scanned != kravix::ResultIllegalCharacter, "a character the solver refuses");
        require(scanned != kravix::ResultOk || (sizes.columns <= sokconvert::BoardSideLimit &&
                                                sizes.rows <= sokconvert::BoardSideLimit),
                "a board larger than the solver takes");
    }
    require(cut == result.written, "the solver cuts another number of puzzles than written");
    return 0;
}
