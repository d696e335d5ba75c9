#include "codec/huffman_tree.h"

#include "codec/detail/heap_array.h"

namespace {

constexpr std::uint16_t kNoParent = 0x8000;

} // namespace

void HuffmanTree::Reset() {
    for (std::int32_t& s : symbols_) {
        s = kAbsent;
    }
    escape_ = kAbsent;
    freeIndex_ = kRoot;
    nodes_[kRoot].weight = 0;
    nodes_[kRoot].parent = kNoParent;
    nodes_[kRoot].childOrCode = kAbsent;
}

std::int32_t HuffmanTree::FindLeaf(std::uint32_t value) const {
    const std::int32_t n = symbols_[value & 0xFF];
    // The table entry may be stale (a full tree overwrites leaves without telling the
    // table), so the leaf's code decides.
    if (n < freeIndex_ || n > kRoot || nodes_[n].childOrCode != LeafCode(value)) {
        return kAbsent;
    }
    return n;
}

void HuffmanTree::Place(std::int32_t n) {
    const std::int32_t c = nodes_[n].childOrCode;
    if (c >= 0) {
        nodes_[c].parent = static_cast<std::uint16_t>(n);
        nodes_[c + 1].parent = static_cast<std::uint16_t>(n);
    } else if (c == kEscapeCode) {
        escape_ = n;
    } else {
        symbols_[c & 0xFF] = n;
    }
}

void HuffmanTree::RaiseFrom(std::int32_t x, std::uint32_t w) {
    while (x < kRoot) {
        if (nodes_[x + 1].weight < w) {
            // Move the raised node above every node it now outweighs. The parent of x
            // outweighs it, so the scan stops below the parent and never passes the root.
            std::int32_t y = x + 1;
            while (y + 1 < kRoot && nodes_[y + 1].weight < w) {
                ++y;
            }
            const std::uint16_t weight = nodes_[x].weight;
            const std::int32_t content = nodes_[x].childOrCode;
            nodes_[x].weight = nodes_[y].weight;
            nodes_[x].childOrCode = nodes_[y].childOrCode;
            nodes_[y].weight = weight;
            nodes_[y].childOrCode = content;
            Place(x);
            Place(y);
            x = nodes_[y].parent;
        } else {
            x = nodes_[x].parent;
        }
        w = ++nodes_[x].weight;
    }
}

void HuffmanTree::Update(std::int32_t x) {
    const std::uint32_t w = ++nodes_[x].weight;
    RaiseFrom(x, w);
}

void HuffmanTree::RecordUse(std::int32_t leaf, bool alwaysUpdate) {
    if (alwaysUpdate || nodes_[kRoot].weight < kFreezeWeight) {
        Update(leaf);
        if (nodes_[kRoot].weight > kFreezeWeight) {
            Rebuild();
        }
    }
}

void HuffmanTree::Add(std::uint32_t value) {
    const std::int32_t code = LeafCode(value);
    const std::int32_t b = freeIndex_;
    if (IsEmpty()) {
        nodes_[b - 2] = Node{1, static_cast<std::uint16_t>(kRoot), code};
        nodes_[b - 1] = Node{1, static_cast<std::uint16_t>(kRoot), kEscapeCode};
        nodes_[kRoot].weight = 2;
        nodes_[kRoot].childOrCode = b - 2;
        freeIndex_ = b - 2;
        Place(b - 2);
        Place(b - 1);
        return;
    }
    if (b < 2) {
        // All 513 nodes are in use: the value takes over the lowest leaf that is not
        // the escape (nodes 0 and 1 are always leaves, having nothing below them).
        const std::int32_t n = nodes_[0].childOrCode == kEscapeCode ? 1 : 0;
        nodes_[n].childOrCode = code;
        return;
    }
    // The lowest node b splits into an inner node over itself (moved to b - 1) and the
    // new leaf at b - 2.
    nodes_[b - 1] = nodes_[b];
    Place(b - 1);
    nodes_[b - 1].parent = static_cast<std::uint16_t>(b);
    nodes_[b - 2] = Node{1, static_cast<std::uint16_t>(b), code};
    Place(b - 2);
    nodes_[b].childOrCode = b - 2;
    nodes_[b].weight = static_cast<std::uint16_t>(nodes_[b - 1].weight + 1);
    freeIndex_ = b - 2;
    RaiseFrom(b, nodes_[b].weight);
}

void HuffmanTree::Rebuild() {
    // 1. Halve the leaves and gather them, in their order, at the top of the array.
    std::int32_t top = kRoot;
    for (std::int32_t j = kRoot - 1; j >= freeIndex_; --j) {
        if (nodes_[j].childOrCode < 0) {
            nodes_[top].weight = static_cast<std::uint16_t>((nodes_[j].weight + 1u) / 2u);
            nodes_[top].childOrCode = nodes_[j].childOrCode;
            --top;
        }
    }
    // 2. Merge the two lightest queued nodes into the next free pair of final places;
    //    the queue (top + 1 .. 512) stays sorted by weight. Final places are filled
    //    from the bottom, and they never reach the queue: each merge frees two queue
    //    places and takes one.
    std::int32_t queue = top + 1;
    std::int32_t i = freeIndex_;
    for (;;) {
        const Node a = nodes_[queue];
        const Node b = nodes_[queue + 1];
        queue += 2;
        nodes_[i].weight = a.weight;
        nodes_[i].childOrCode = a.childOrCode;
        Place(i);
        nodes_[i + 1].weight = b.weight;
        nodes_[i + 1].childOrCode = b.childOrCode;
        Place(i + 1);
        const std::uint16_t w = static_cast<std::uint16_t>(a.weight + b.weight);
        if (queue > kRoot) {
            // 3. The last merge is the root.
            nodes_[kRoot] = Node{w, kNoParent, i};
            Place(kRoot);
            return;
        }
        std::int32_t p = queue;
        while (p <= kRoot && nodes_[p].weight < w) {
            ++p;
        }
        for (std::int32_t k = queue; k < p; ++k) {
            nodes_[k - 1].weight = nodes_[k].weight;
            nodes_[k - 1].childOrCode = nodes_[k].childOrCode;
        }
        --queue;
        nodes_[p - 1].weight = w;
        nodes_[p - 1].childOrCode = i;
        i += 2;
    }
}

bool kapraBindHuffmanContexts(HuffmanTree*& trees, HuffmanTree* (&contexts)[257],
                              bool alwaysUpdate) {
    constexpr std::uint32_t kContexts = 257;
    constexpr std::uint32_t kRun = 256;
    if (trees == nullptr) {
        trees = codec::detail::AllocateArray<HuffmanTree>(kContexts);
        if (trees == nullptr) {
            return false;
        }
    }
    if (alwaysUpdate) {
        for (std::uint32_t i = 0; i < kContexts; ++i) {
            trees[i].Reset();
            contexts[i] = &trees[i];
        }
    } else {
        trees[0].Reset();
        trees[kRun].Reset();
        for (std::uint32_t i = 0; i < kRun; ++i) {
            contexts[i] = &trees[0];
        }
        contexts[kRun] = &trees[kRun];
    }
    return true;
}
