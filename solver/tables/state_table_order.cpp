// The ordered side of a state table: the red-black tree that replaces the index on the first
// in-order access, built at once from the records sorted, and kept from then on by the inserts.
#include "tables/state_table.h"

#include <algorithm>
#include <bit>
#include <vector>

namespace kravix {

struct StateTable::SortItem {
    std::uint64_t prefix;
    Handle h;
};

// The first cell as a number, then the following bytes, as one number that orders like the
// records as far as it reaches.
std::uint64_t StateTable::sortPrefix(const std::uint8_t* r) const {
    std::uint64_t prefix = record::cell(r, 0);
    const std::uint8_t* rest = key(r) + sizeof(Cell);
    const std::uint32_t restBytes = keyBytes - static_cast<std::uint32_t>(sizeof(Cell));
    for (std::uint32_t j = 0; j < 8 - sizeof(Cell); ++j)
        prefix = (prefix << 8) | (j < restBytes ? rest[j] : 0);
    return prefix;
}

void StateTable::buildOrder() const {
    if (ordered)
        return;
    // The index is dropped before the sort array exists, so the peak is the records, their
    // links and one sort item per record.
    dropIndex();
    indexBits = 0;
    indexLimit = 0;
    linkBlocks.reserve(blocks.size());
    while (linkBlocks.size() < blocks.size())
        linkBlocks.emplace_back(new Links[blockRecords()]);
    ordered = true;
    if (count == 0) {
        root = End;
        return;
    }
    // Sorting on the first eight bytes of the order, kept beside the handle, reads a record
    // only when two prefixes tie; with four cells or fewer they never do.
    std::vector<SortItem> sorted(count);
    for (Handle h = 0; h < count; ++h)
        sorted[h] = {sortPrefix(record(h)), h};
    std::sort(sorted.begin(), sorted.end(), [this](const SortItem& a, const SortItem& b) {
        if (a.prefix != b.prefix)
            return a.prefix < b.prefix;
        return compare(record(a.h), record(b.h)) < 0;
    });
    // Midpoint splits put every empty link on the last two levels; colouring the deepest
    // level red and the rest black then gives every path the same black count.
    const unsigned redDepth = static_cast<unsigned>(std::bit_width(count)) - 1;
    root = buildSubtree(sorted.data(), count, End, 0, redDepth);
    setRed(root, false);
}

StateTable::Handle StateTable::buildSubtree(const SortItem* sorted, std::uint32_t n, Handle up,
                                            unsigned depth, unsigned redDepth) const {
    if (n == 0)
        return End;
    const std::uint32_t mid = n / 2;
    const Handle h = sorted[mid].h;
    Links& l = links(h);
    l.up = (up == End ? NoParent : up) | (depth == redDepth ? RedBit : 0);
    l.left = buildSubtree(sorted, mid, h, depth + 1, redDepth);
    l.right = buildSubtree(sorted + mid + 1, n - mid - 1, h, depth + 1, redDepth);
    return h;
}

StateTable::Handle StateTable::leftmost(Handle h) const {
    if (h == End)
        return End;
    while (links(h).left != End)
        h = links(h).left;
    return h;
}

StateTable::Handle StateTable::first() const {
    buildOrder();
    return leftmost(root);
}

StateTable::Handle StateTable::next(Handle h) const {
    buildOrder();
    if (h == End)
        return End;
    if (links(h).right != End)
        return leftmost(links(h).right);
    Handle p = parent(h);
    while (p != End && h == links(p).right) {
        h = p;
        p = parent(p);
    }
    return p;
}

StateTable::Handle StateTable::treeFind(const std::uint8_t* r) const {
    Handle x = root;
    while (x != End) {
        const int c = compare(r, record(x));
        if (c == 0)
            return x;
        x = c < 0 ? links(x).left : links(x).right;
    }
    return End;
}

void StateTable::rotateLeft(Handle x) const {
    const Handle y = links(x).right;
    const Handle inner = links(y).left;
    links(x).right = inner;
    if (inner != End)
        setParent(inner, x);
    const Handle p = parent(x);
    setParent(y, p);
    if (p == End)
        root = y;
    else if (links(p).left == x)
        links(p).left = y;
    else
        links(p).right = y;
    links(y).left = x;
    setParent(x, y);
}

void StateTable::rotateRight(Handle x) const {
    const Handle y = links(x).left;
    const Handle inner = links(y).right;
    links(x).left = inner;
    if (inner != End)
        setParent(inner, x);
    const Handle p = parent(x);
    setParent(y, p);
    if (p == End)
        root = y;
    else if (links(p).right == x)
        links(p).right = y;
    else
        links(p).left = y;
    links(y).right = x;
    setParent(x, y);
}

void StateTable::insertFixup(Handle z) {
    while (z != root && isRed(parent(z))) {
        Handle p = parent(z);
        const Handle g = parent(p); // p is red, so it is not the root
        if (p == links(g).left) {
            const Handle uncle = links(g).right;
            if (isRed(uncle)) {
                setRed(p, false);
                setRed(uncle, false);
                setRed(g, true);
                z = g;
                continue;
            }
            if (z == links(p).right) {
                z = p;
                rotateLeft(z);
                p = parent(z);
            }
            setRed(p, false);
            setRed(g, true);
            rotateRight(g);
        } else {
            const Handle uncle = links(g).left;
            if (isRed(uncle)) {
                setRed(p, false);
                setRed(uncle, false);
                setRed(g, true);
                z = g;
                continue;
            }
            if (z == links(p).left) {
                z = p;
                rotateRight(z);
                p = parent(z);
            }
            setRed(p, false);
            setRed(g, true);
            rotateLeft(g);
        }
    }
    setRed(root, false);
}

std::pair<StateTable::Handle, bool> StateTable::treeInsert(const std::uint8_t* r) {
    Handle up = End;
    Handle x = root;
    int c = 0;
    while (x != End) {
        up = x;
        c = compare(r, record(x));
        if (c == 0)
            return {x, false};
        x = c < 0 ? links(x).left : links(x).right;
    }
    const Handle z = append(r);
    Links& l = links(z);
    l.left = End;
    l.right = End;
    l.up = (up == End ? NoParent : up) | RedBit;
    if (up == End)
        root = z;
    else if (c < 0)
        links(up).left = z;
    else
        links(up).right = z;
    insertFixup(z);
    return {z, true};
}

} // namespace kravix
