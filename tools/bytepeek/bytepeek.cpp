// bytepeek: prints a hex dump of any file, 16 bytes to a line: the offset, the bytes in
// hexadecimal and the printable characters.
#include <cstddef>
#include <cstdio>

namespace {

constexpr std::size_t BytesPerLine = 16;

void printLine(unsigned long long offset, const unsigned char* bytes, std::size_t n) {
    std::printf("%4.4llX:  ", offset);
    for (std::size_t i = 0; i < BytesPerLine; ++i) {
        if (i < n)
            std::printf("%2.2X", bytes[i]);
        else
            std::fputs("  ", stdout);
        std::putchar(i == 7 ? '-' : ' ');
    }
    std::fputs("  ", stdout);
    for (std::size_t i = 0; i < n; ++i)
        std::putchar(bytes[i] >= 32 && bytes[i] <= 127 ? bytes[i] : '.');
    std::putchar('\n');
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::printf("Syntax: bytepeek [file]\n");
        return 1;
    }
    const char* name = argv[1];
    std::FILE* file = std::fopen(name, "rb");
    if (!file) {
        std::printf("Cannot open %s\n", name);
        return 1;
    }

    unsigned char chunk[BytesPerLine];
    unsigned long long offset = 0;
    for (;;) {
        std::size_t n = std::fread(chunk, 1, BytesPerLine, file);
        if (std::ferror(file)) {
            // A name that opens but cannot be read at all (a directory) counts as not openable.
            std::printf(offset == 0 ? "Cannot open %s\n" : "Cannot read %s\n", name);
            std::fclose(file);
            return 1;
        }
        printLine(offset, chunk, n);
        offset += BytesPerLine;
        // Only a short chunk shows the end, so a size that is a multiple of 16 ends with a line
        // that holds no bytes.
        if (n < BytesPerLine)
            break;
    }
    std::fclose(file);
    return 0;
}
