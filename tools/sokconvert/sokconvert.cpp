// sokconvert: the puzzles of a community collection file (XSB or SOK) in the solver's layout
// format, so that a downloaded collection can be solved as it is.
#include "collection.h"

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

namespace {

constexpr const char* Usage =
    "Usage: sokconvert [--index FILE] [--solutions FILE] collection.sok [out.txt]\n";

/// The files that the options name; each option may be given once, before the collection.
struct Options {
    const char* index = nullptr;
    const char* solutions = nullptr;
    int first = 1; ///< the collection's argument
};

bool isOption(const char* arg) {
    return std::strcmp(arg, "--index") == 0 || std::strcmp(arg, "--solutions") == 0;
}

bool readOptions(int argc, char** argv, Options& options) {
    int& at = options.first;
    while (at + 1 < argc && isOption(argv[at])) {
        const char*& file =
            std::strcmp(argv[at], "--index") == 0 ? options.index : options.solutions;
        if (file != nullptr || isOption(argv[at + 1]))
            return false;
        file = argv[at + 1];
        at += 2;
    }
    for (int i = at; i < argc; ++i)
        if (isOption(argv[i]))
            return false;
    return argc >= at + 1 && argc <= at + 2;
}

/// Opens a file that an option names, for writing; null, with the message, when it cannot be.
std::FILE* openOutput(const char* name) {
    if (name == nullptr)
        return nullptr;
    std::FILE* file = std::fopen(name, "wb");
    if (file == nullptr)
        std::fprintf(stderr, "sokconvert: cannot write %s\n", name);
    return file;
}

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
    Options options;
    if (!readOptions(argc, argv, options)) {
        std::fputs(Usage, stderr);
        return 2;
    }
    const int first = options.first;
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

    // The index and the solutions are opened first, so that a name they cannot take stops the
    // run before the layout is written, and filled last, so that they stay empty when the
    // layout cannot be written.
    std::FILE* index = openOutput(options.index);
    if (options.index != nullptr && index == nullptr)
        return 1;
    std::FILE* solutions = openOutput(options.solutions);
    if (options.solutions != nullptr && solutions == nullptr) {
        // Nothing is left behind by a run that wrote nothing.
        if (index != nullptr) {
            std::fclose(index);
            std::remove(options.index);
        }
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
        for (std::FILE* file : {index, solutions})
            if (file != nullptr)
                std::fclose(file);
        std::fprintf(stderr, "sokconvert: cannot write %s\n",
                     outputName != nullptr ? outputName : "the standard output");
        return 1;
    }
    bool failed = false;
    if (index != nullptr && !writeAndClose(index, sokconvert::indexText(result))) {
        std::fprintf(stderr, "sokconvert: cannot write %s\n", options.index);
        failed = true;
    }
    if (solutions != nullptr && !writeAndClose(solutions, sokconvert::solutionsText(collection))) {
        std::fprintf(stderr, "sokconvert: cannot write %s\n", options.solutions);
        failed = true;
    }
    if (failed)
        return 1;
    for (const std::string& message : result.messages)
        std::fprintf(stderr, "%s\n", message.c_str());
    std::fprintf(stderr, "%s\n", sokconvert::closingLine(result).c_str());
    return 0;
}
