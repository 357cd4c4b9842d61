// gridpress: turns a text file of box-pushing levels into "output.bin", the level file of the MSX
// game Crateline. Every level that fits 8 x 8 cells is centred in an 8 x 8 frame, its outside is
// walled, and the inner 6 x 6 cells are packed at 3 bits per cell into a 14-byte record.
#include <cstdio>
#include <cstring>

namespace {

constexpr int StageSize = 100; // columns and rows of the working area of one level
constexpr int FrameSize = 8;
constexpr int MaxLevelSize = 8; // widest and tallest level the game holds
constexpr int RecordBytes = 14;
constexpr unsigned char CodeFloor = 0;
constexpr unsigned char CodeWall = 4;
constexpr long NoColumn = 99; // start of xmin; xmax starts at 0
const char* const OutputName = "output.bin";

// Cell code of a layout character, or -1 for a character that is not a cell.
int cellCode(int c) {
    switch (c) {
    case ' ':
        return 0;
    case '.':
        return 1;
    case '$':
        return 2;
    case '*':
        return 3;
    case '#':
        return 4;
    case '@':
        return 5;
    case '+':
        return 6;
    default:
        return -1;
    }
}

// The input, byte by byte. A last line without a line feed is given one, so that the end of the
// input closes it like any other line and its row is not lost.
class Input {
public:
    explicit Input(std::FILE* file) : file_(file) {}

    int get() {
        int c = std::getc(file_);
        if (c == EOF && last_ != '\n' && last_ != EOF)
            c = '\n';
        last_ = c;
        return c;
    }
    bool failed() const { return std::ferror(file_) != 0; }

private:
    std::FILE* file_;
    int last_ = '\n'; // an empty input has no unfinished line
};

class Converter {
public:
    Converter(Input& input, std::FILE* output) : input_(input), output_(output) {}

    // Runs over the whole input; returns false when "output.bin" could not be written.
    bool run();
    // The input ended while the next level was being looked for, not inside a level.
    bool endedBetweenLevels() const { return endedBetweenLevels_; }
    long levels() const { return level_; }
    long written() const { return good_; }

private:
    long readLine();
    void skipRestOfLine();
    bool writeLevel();

    Input& input_;
    std::FILE* output_;
    unsigned char stage_[StageSize][StageSize] = {}; // [column][row]
    long x_ = 0;
    long y_ = 0; // rows of the current level read so far
    long xmin_ = NoColumn;
    long xmax_ = 0;
    bool offStage_ = false; // a non-space cell fell outside the stage: the level is not written
    long line_ = 0;         // text lines read, the first is line 0
    long level_ = 0;
    long good_ = 0;
    bool ended_ = false;
    bool endedBetweenLevels_ = false;
};

void Converter::skipRestOfLine() {
    for (;;) {
        int c = input_.get();
        if (c == '\n')
            return;
        if (c == EOF) {
            ended_ = true;
            return;
        }
    }
}

// Reads one text line into the current row of the stage; returns its number of non-space cells.
// A comment or a bad character makes the line count as empty, although the cells before it have
// already widened the level.
long Converter::readLine() {
    x_ = 0;
    long count = 0;
    for (;;) {
        int c = input_.get();
        if (c == EOF) {
            ended_ = true;
            break;
        }
        if (c == '\n') {
            if (count > 0)
                ++y_;
            break;
        }
        int code = cellCode(c);
        if (code < 0) {
            skipRestOfLine();
            if (c != ';')
                std::printf("Error in line %li - skipped\n", line_);
            count = 0;
            break;
        }
        if (x_ < StageSize && y_ < StageSize)
            stage_[x_][y_] = static_cast<unsigned char>(code);
        else if (code != CodeFloor)
            offStage_ = true;
        if (code != CodeFloor) {
            ++count;
            if (x_ < xmin_)
                xmin_ = x_;
            if (x_ > xmax_)
                xmax_ = x_;
        }
        ++x_;
    }
    ++line_;
    return count;
}

bool Converter::run() {
    for (;;) {
        std::memset(stage_, 0, sizeof stage_);
        y_ = 0;
        xmin_ = NoColumn;
        xmax_ = 0;
        offStage_ = false;
        while (readLine() == 0 && !ended_) {
        }
        if (ended_) {
            endedBetweenLevels_ = true;
            return true;
        }
        while (readLine() > 0) {
        }
        if (y_ > 0)
            ++level_;
        long width = xmax_ - xmin_ + 1;
        if (y_ > 0 && !offStage_ && width <= MaxLevelSize && y_ <= MaxLevelSize) {
            ++good_;
            if (!writeLevel())
                return false;
        }
        if (ended_)
            return true;
    }
}

// Centres the level in the frame, walls its outside and appends the packed record.
bool Converter::writeLevel() {
    unsigned char frame[FrameSize][FrameSize] = {}; // [row][column]
    const long width = xmax_ - xmin_ + 1;
    const long top = (FrameSize - y_) / 2;
    const long left = (FrameSize - width) / 2;
    for (long i = 0; i < y_; ++i)
        for (long b = xmin_; b <= xmax_; ++b)
            frame[top + i][left + b - xmin_] = stage_[b][i];

    // Straight fills from the four edges, in this order; each one stops at the first cell that is
    // not floor, including a cell an earlier fill has just walled, so gaps in a level's own wall
    // are closed only where these fills happen to reach.
    auto fill = [&frame](int row, int column, int rowStep, int columnStep) {
        for (; row >= 0 && row < FrameSize && column >= 0 && column < FrameSize;
             row += rowStep, column += columnStep) {
            if (frame[row][column] != CodeFloor)
                return;
            frame[row][column] = CodeWall;
        }
    };
    for (int i = 0; i < FrameSize; ++i) {
        fill(i, 0, 0, 1);
        fill(i, FrameSize - 1, 0, -1);
        fill(0, i, 1, 0);
        fill(FrameSize - 1, i, -1, 0);
    }

    // The outer ring is not stored: the game treats it as wall. The 36 inner cells follow one
    // another as 3-bit fields, most significant bit first; the last 4 bits of the record stay 0.
    unsigned char record[RecordBytes] = {};
    int bit = 0;
    for (int row = 1; row < FrameSize - 1; ++row)
        for (int column = 1; column < FrameSize - 1; ++column)
            for (int k = 2; k >= 0; --k, ++bit)
                if ((frame[row][column] >> k) & 1)
                    record[bit / 8] |= static_cast<unsigned char>(0x80 >> (bit % 8));
    return std::fwrite(record, 1, RecordBytes, output_) == RecordBytes;
}

// The closing line's size counters are never advanced by this tool, so its ratio is 0 / 0; that
// is printed as "nan" instead of whatever sign the platform gives a computed 0.0 / 0.0.
void printRatio(int bytes, int packed) {
    if (bytes == 0)
        std::fputs("nan", stdout);
    else
        std::printf("%2.2f", 100.0 * packed / bytes);
}

} // namespace

int main(int argc, char** argv) {
    std::printf("GRIDPRESS v.0.1 - converts TXT files to MSX Crateline levels\n");
    if (argc != 2) {
        std::printf("Syntax: GRIDPRESS [file.txt]\n");
        return 1;
    }
    const char* inputName = argv[1];
    std::FILE* in = std::fopen(inputName, "r");
    // A name that opens but cannot be read (a directory) is as unusable as a missing file.
    int first = in ? std::getc(in) : EOF;
    if (!in || (first == EOF && std::ferror(in))) {
        std::printf("Cannot open %s\n", inputName);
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

    Input input(in);
    Converter converter(input, out);
    bool writeOk = converter.run();
    bool readOk = !input.failed();
    std::fclose(in);
    if (std::fclose(out) != 0)
        writeOk = false;
    if (!writeOk) {
        std::printf("Cannot write %s\n", OutputName);
        return 1;
    }
    if (!readOk) {
        std::printf("Cannot read %s\n", inputName);
        return 1;
    }
    if (converter.endedBetweenLevels()) {
        const int bytes = 0;
        const int nibbles = 0;
        std::printf("%li: %i vs %i (", converter.levels(), bytes, (nibbles + 1) / 2);
        printRatio(bytes, (nibbles + 1) / 2);
        std::printf("%%)\n");
        std::printf("%li niveles OK\n", converter.written());
    }
    return 0;
}
