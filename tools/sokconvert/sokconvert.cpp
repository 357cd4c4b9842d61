// sokconvert: the puzzles of a community collection file (XSB or SOK) in the solver's layout
// format, so that a downloaded collection can be solved as it is.
#include "collection.h"

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

namespace {

constexpr const char* Usage = "Usage: sokconvert [--index FILE] collection.sok [out.txt]\n";
constexpr const char* IndexOption = "--index";

/// The whole file, or false when it cannot be read (a directory, say).
bool readFile(const char* name, std::string& text) {
    std::FILE* file = std::fopen(name, "rb");
    if (file == nullptr)
        return false;
    char buffer[65536];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, file)) > 0;)
        text.append(buffer, n);
    const bool ok = !std::ferror(file);
    std::fclose(file);
    return ok;
}

bool writeAll(std::FILE* file, const std::string& text) {
    return std::fwrite(text.data(), 1, text.size(), file) == text.size();
}

/// Writes and closes `file`; false when any of it failed.
bool writeAndClose(std::FILE* file, const std::string& text) {
    const bool written = writeAll(file, text);
    return std::fclose(file) == 0 && written;
}

} // namespace

int main(int argc, char** argv) {
    const bool indexed = argc > 1 && std::strcmp(argv[1], IndexOption) == 0;
    const int first = indexed ? 3 : 1; // the collection's argument
    bool misplaced = false;
    for (int i = indexed ? 2 : 1; i < argc; ++i)
        misplaced = misplaced || std::strcmp(argv[i], IndexOption) == 0;
    if (argc < first + 1 || argc > first + 2 || misplaced) {
        std::fputs(Usage, stderr);
        return 2;
    }
    const char* inputName = argv[first];
    const char* outputName = argc == first + 2 ? argv[first + 1] : nullptr;
    std::string text;
    if (!readFile(inputName, text)) {
        std::fprintf(stderr, "sokconvert: cannot read %s\n", inputName);
        return 1;
    }
    const sokconvert::Collection collection = sokconvert::readCollection(text);
    // Anything else, a binary file say, is no collection: it would make a layout file of
    // comments alone, which looks like a success.
    if (collection.puzzles.empty()) {
        std::fprintf(stderr, "sokconvert: %s holds no board\n", inputName);
        return 1;
    }
    // A collection that names itself nowhere is named by its file.
    const std::string fileName = std::filesystem::path(inputName).stem().string();
    const sokconvert::Conversion result = sokconvert::convert(collection, fileName);

    // The index is opened first, so that a name it cannot take stops the run before the layout
    // is written, and filled last, so that it stays empty when the layout cannot be written.
    std::FILE* index = nullptr;
    if (indexed && (index = std::fopen(argv[2], "wb")) == nullptr) {
        std::fprintf(stderr, "sokconvert: cannot write %s\n", argv[2]);
        return 1;
    }
    bool written = false;
    if (outputName != nullptr) {
        std::FILE* out = std::fopen(outputName, "wb");
        written = out != nullptr && writeAndClose(out, result.layout);
    } else {
        written = writeAll(stdout, result.layout) && std::fflush(stdout) == 0;
    }
    if (!written) {
        if (index != nullptr)
            std::fclose(index);
        std::fprintf(stderr, "sokconvert: cannot write %s\n",
                     outputName != nullptr ? outputName : "the standard output");
        return 1;
    }
    if (index != nullptr && !writeAndClose(index, sokconvert::indexText(result))) {
        std::fprintf(stderr, "sokconvert: cannot write %s\n", argv[2]);
        return 1;
    }
    for (const std::string& message : result.messages)
        std::fprintf(stderr, "%s\n", message.c_str());
    std::fprintf(stderr, "%s\n", sokconvert::closingLine(result).c_str());
    return 0;
}
