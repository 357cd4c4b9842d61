// Throughput and resident memory of the StateTable with tens of millions of records.
//
//   state_table_bench [records] [tokens ...]     defaults: 20000000 records; 6, 12 and 20 tokens
//
// Each token count runs in a child process of its own, so the memory figures of one run are
// not blurred by the heap that an earlier run left behind. Records are drawn from a fixed
// pseudo-random sequence over a maze of about 400 cells, 255 in the 8-bit build, with the token
// cells ascending as the search stores them. They are made on the fly, so no copy of them
// inflates the resident size. Everything is printed; nothing is asserted.
#include "puzzle/state_record.h"
#include "tables/state_table.h"

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

using namespace kravix;

namespace {

// A maze of 400 cells, or as many as the 8-bit build allows.
constexpr unsigned MazeCells = CellLimit < 400 ? CellLimit : 400;

std::uint64_t splitmix(std::uint64_t& state) {
    std::uint64_t z = (state += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

// The i-th record of a sequence: n ascending cells spread over about MazeCells cells, and a
// representative. Random gaps keep it cheap next to the table operations it feeds.
void makeRecord(std::uint64_t seed, std::uint64_t i, unsigned n, std::uint8_t* r) {
    std::uint64_t state = seed * 0x100000001B3ull + i;
    const unsigned gap = std::max(2u, 2 * MazeCells / n);
    std::uint64_t bits = splitmix(state);
    unsigned cell = 0;
    record::setPushes(r, static_cast<Pushes>(i % 100));
    record::setLimit(r, 100);
    r[record::CountOffset] = static_cast<std::uint8_t>(n);
    for (unsigned k = 0; k < n; ++k) {
        if (k % 8 == 7)
            bits = splitmix(state);
        cell += 1 + static_cast<unsigned>((bits & 0xFF) % gap);
        bits >>= 8;
        record::setCell(r, k, static_cast<Cell>(std::min(cell, CellLimit - 1)));
    }
    record::setRepresentative(r, static_cast<Cell>(splitmix(state) % MazeCells));
}

long statusKilobytes(const char* field) {
    std::ifstream status("/proc/self/status");
    std::string line;
    const std::size_t length = std::strlen(field);
    while (std::getline(status, line))
        if (line.compare(0, length, field) == 0)
            return std::strtol(line.c_str() + length + 1, nullptr, 10);
    return -1;
}

double seconds(std::chrono::steady_clock::time_point since) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

void runOne(std::uint64_t records, unsigned n) {
    std::vector<std::uint8_t> r(stateRecordSize(n));
    const long rssBefore = statusKilobytes("VmRSS:");

    // The cost of making the records alone, taken off the figures below.
    auto start = std::chrono::steady_clock::now();
    std::uint64_t sink = 0;
    for (std::uint64_t i = 0; i < records; ++i) {
        makeRecord(1, i, n, r.data());
        sink += r[record::CellsOffset];
    }
    const double makeSeconds = seconds(start);

    StateTable table(n);
    start = std::chrono::steady_clock::now();
    for (std::uint64_t i = 0; i < records; ++i) {
        makeRecord(1, i, n, r.data());
        table.insert(r.data());
    }
    const double insertSeconds = seconds(start);
    const long rssAfter = statusKilobytes("VmRSS:");
    const long hwm = statusKilobytes("VmHWM:");

    start = std::chrono::steady_clock::now();
    std::uint64_t hits = 0;
    for (std::uint64_t i = 0; i < records; ++i) {
        // In random order: in insertion order the records would be read one after the other.
        std::uint64_t pick = i;
        makeRecord(1, splitmix(pick) % records, n, r.data());
        hits += table.find(r.data()) != StateTable::End;
    }
    const double hitSeconds = seconds(start);

    start = std::chrono::steady_clock::now();
    std::uint64_t misses = 0;
    for (std::uint64_t i = 0; i < records; ++i) {
        makeRecord(2, i, n, r.data());
        misses += table.find(r.data()) == StateTable::End;
    }
    const double missSeconds = seconds(start);

    auto rate = [&](double total) {
        const double net = total - makeSeconds;
        return net > 0 ? static_cast<double>(records) / net / 1e6 : 0.0;
    };
    const double stored = table.size();
    std::printf("tokens %u, %s cells: %.0f records stored of %llu made (%llu found again, "
                "%llu of a second sequence missing)\n",
                n, sizeof(Cell) == 2 ? "16-bit" : "8-bit", stored,
                static_cast<unsigned long long>(records), static_cast<unsigned long long>(hits),
                static_cast<unsigned long long>(misses));
    std::printf("  making records alone     %7.2f s\n", makeSeconds);
    std::printf("  inserts                  %7.2f s  %6.2f M/s\n", insertSeconds,
                rate(insertSeconds));
    std::printf("  lookups, present         %7.2f s  %6.2f M/s\n", hitSeconds, rate(hitSeconds));
    std::printf("  lookups, absent          %7.2f s  %6.2f M/s\n", missSeconds, rate(missSeconds));
    std::printf("  resident per record      %7.2f bytes (VmRSS grew %ld kB; charged %zu bytes)\n",
                (rssAfter - rssBefore) * 1024.0 / stored, rssAfter - rssBefore,
                StateTable::nodeSize(n));
    std::printf("  peak per record          %7.2f bytes (VmHWM %ld kB, %ld kB before)\n",
                (hwm - rssBefore) * 1024.0 / stored, hwm, rssBefore);
    std::printf("  table's own count        %7.2f bytes per record\n",
                static_cast<double>(table.memoryBytes()) / stored);

    // The ordered form, as the group enumeration uses it, on a tenth of the records.
    StateTable small(n);
    for (std::uint64_t i = 0; i < records / 10; ++i) {
        makeRecord(3, i, n, r.data());
        small.insert(r.data());
    }
    start = std::chrono::steady_clock::now();
    std::uint64_t visited = 0;
    for (auto h = small.first(); h != StateTable::End; h = small.next(h))
        ++visited;
    const double orderSeconds = seconds(start);
    // In random order too: in key order the tree's path would stay in the caches.
    auto pickSmall = [&](std::uint64_t i) {
        std::uint64_t pick = i;
        makeRecord(3, splitmix(pick) % (records / 10), n, r.data());
    };
    start = std::chrono::steady_clock::now();
    for (std::uint64_t i = 0; i < records / 10; ++i) {
        pickSmall(i);
        sink += r[record::CellsOffset];
    }
    const double pickSeconds = seconds(start);
    start = std::chrono::steady_clock::now();
    std::uint64_t treeHits = 0;
    for (std::uint64_t i = 0; i < records / 10; ++i) {
        pickSmall(i);
        treeHits += small.find(r.data()) != StateTable::End;
    }
    const double treeSeconds = seconds(start) - pickSeconds;
    std::printf("  ordering %llu records and walking them %6.2f s; tree lookups %6.2f M/s "
                "(%llu found)\n",
                static_cast<unsigned long long>(visited), orderSeconds,
                treeSeconds > 0 ? static_cast<double>(records / 10) / treeSeconds / 1e6 : 0.0,
                static_cast<unsigned long long>(treeHits));
    if (sink == 42)
        std::printf("\n");
    std::fflush(stdout);
}

} // namespace

int main(int argc, char** argv) {
    std::uint64_t records = 20000000;
    std::vector<unsigned> tokens;
    if (argc > 1)
        records = std::strtoull(argv[1], nullptr, 10);
    for (int a = 2; a < argc; ++a)
        tokens.push_back(static_cast<unsigned>(std::strtoul(argv[a], nullptr, 10)));
    if (tokens.empty())
        tokens = {6, 12, 20};
    for (unsigned n : tokens) {
        if (n == 0 || n > 100) {
            std::printf("token count %u skipped: 1 to 100 only\n", n);
            continue;
        }
        std::fflush(stdout);
        const pid_t child = fork();
        if (child == 0) {
            runOne(records, n);
            std::_Exit(0);
        }
        int status = 0;
        if (child > 0)
            waitpid(child, &status, 0);
        else
            runOne(records, n);
    }
    return 0;
}
