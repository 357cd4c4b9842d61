// sokconvert: the puzzles of a community collection file (XSB or SOK) in the solver's layout
// format, so that a downloaded collection can be solved as it is.
#include "collection.h"

#include <cstdio>
#include <filesystem>
#include <string>

namespace {

constexpr const char* Usage = "Usage: sokconvert collection.sok [out.txt]\n";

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

} // namespace

int main(int argc, char** argv) {
    if (argc < 2 || argc > 3) {
        std::fputs(Usage, stderr);
        return 2;
    }
    const char* inputName = argv[1];
    std::string text;
    if (!readFile(inputName, text)) {
        std::fprintf(stderr, "sokconvert: cannot read %s\n", inputName);
        return 1;
    }
    // A collection that names itself nowhere is named by its file.
    const std::string fileName = std::filesystem::path(inputName).stem().string();
    const sokconvert::Conversion result =
        sokconvert::convert(sokconvert::readCollection(text), fileName);

    bool written = false;
    if (argc == 3) {
        std::FILE* out = std::fopen(argv[2], "wb");
        if (out != nullptr) {
            written = writeAll(out, result.layout);
            written = std::fclose(out) == 0 && written;
        }
    } else {
        written = writeAll(stdout, result.layout) && std::fflush(stdout) == 0;
    }
    if (!written) {
        std::fprintf(stderr, "sokconvert: cannot write %s\n",
                     argc == 3 ? argv[2] : "the standard output");
        return 1;
    }
    for (const std::string& message : result.messages)
        std::fprintf(stderr, "%s\n", message.c_str());
    std::fprintf(stderr, "%s\n", sokconvert::closingLine(result).c_str());
    return 0;
}
