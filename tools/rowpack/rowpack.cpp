// rowpack: packs the raw level dump "lv.dat", one byte per bitmap cell, into "levels.bit", where
// each row of 18 cells and its 6-bit extra value takes 3 bytes. Every row's bits are printed so the
// converted levels can be checked by eye.
#include <cstdint>
#include <cstdio>

namespace {

constexpr int Blocks = 5;
constexpr int HeaderBytes = 7; // per block, ignored
constexpr int RowsPerBlock = 20;
constexpr int CellsPerRow = 18;
constexpr int ExtraLimit = 64; // the extra value has 6 bits
constexpr long InputBytes = Blocks * (HeaderBytes + RowsPerBlock * (CellsPerRow + 1));
const char* const InputName = "lv.dat";
const char* const OutputName = "levels.bit";

class Packer {
public:
    Packer(std::FILE* in, std::FILE* out) : in_(in), out_(out) {}

    // Returns the exit status.
    int run();

private:
    int next();
    int stopShort(bool lineStarted);

    std::FILE* in_;
    std::FILE* out_;
    long offset_ = 0; // bytes of "lv.dat" read so far
};

int Packer::next() {
    int c = std::getc(in_);
    if (c != EOF)
        ++offset_;
    return c;
}

// A short dump must not turn into rows of set bits: stop at the first missing byte. The rows
// written so far stay in the output.
int Packer::stopShort(bool lineStarted) {
    if (lineStarted)
        std::printf("\n");
    if (std::ferror(in_))
        std::printf("Cannot read %s\n", InputName);
    else
        std::printf("Error: %s ends after %li of %li bytes\n", InputName, offset_, InputBytes);
    return 1;
}

int Packer::run() {
    for (int block = 0; block < Blocks; ++block) {
        for (int i = 0; i < HeaderBytes; ++i)
            if (next() == EOF)
                return stopShort(false);
        for (int row = 0; row < RowsPerBlock; ++row) {
            // Cell byte 1 is a set bit, 2 a clear one; other bytes keep the same arithmetic, done
            // unsigned so that any input stays defined. Only the low 24 bits are written.
            std::uint32_t bits = 0;
            for (int cell = 0; cell < CellsPerRow; ++cell) {
                int b = next();
                if (b == EOF)
                    return stopShort(cell > 0);
                int v = (b - 1) ^ 1;
                std::printf("%d", v);
                bits = (bits << 1) | static_cast<std::uint32_t>(v);
            }
            int extra = next();
            if (extra == EOF)
                return stopShort(true);
            if (extra >= ExtraLimit) {
                std::printf("Error: %d", extra);
                return 1;
            }
            std::printf("-%d", extra);
            bits = (bits << 6) | static_cast<std::uint32_t>(extra);
            const unsigned char packed[3] = {static_cast<unsigned char>(bits >> 16),
                                             static_cast<unsigned char>(bits >> 8),
                                             static_cast<unsigned char>(bits)};
            if (std::fwrite(packed, 1, sizeof packed, out_) != sizeof packed) {
                std::printf("\nCannot write %s\n", OutputName);
                return 1;
            }
            std::printf("\n");
        }
    }
    return 0;
}

} // namespace

int main() {
    // The input is opened first, so that a missing dump leaves an existing "levels.bit" alone. A
    // name that opens but cannot be read (a directory) counts as not openable.
    std::FILE* in = std::fopen(InputName, "rb");
    int first = in ? std::getc(in) : EOF;
    if (!in || (first == EOF && std::ferror(in))) {
        std::printf("Cannot open %s\n", InputName);
        if (in)
            std::fclose(in);
        return 1;
    }
    if (first != EOF)
        std::ungetc(first, in);

    std::FILE* out = std::fopen(OutputName, "wb");
    if (!out) {
        std::printf("Cannot create %s\n", OutputName);
        std::fclose(in);
        return 1;
    }

    int status = Packer(in, out).run();
    std::fclose(in);
    if (std::fclose(out) != 0 && status == 0) {
        std::printf("Cannot write %s\n", OutputName);
        status = 1;
    }
    return status;
}
