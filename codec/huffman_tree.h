#pragma once
// HuffmanTree: the adaptive Huffman code of one context. The decoder and the encoder
// drive their trees through the same operations in the same order, so both sides
// always hold identical trees and never transmit a table.
//
// Node array (513 nodes, numbered 0..512; node 512 is the root):
//
//   +--------------+--------------+--------------------------------+
//   | weight (u16) | parent (u16) | child-or-code (i32)            |
//   +--------------+--------------+--------------------------------+
//   child-or-code >= 0 : first of two children (the second is child + 1)
//   child-or-code <  0 : leaf; 0x80000000 | value, or -1 (0xFFFFFFFF) for the escape
//
// Nodes in use are free index..512, ordered so that a higher number never has a smaller
// weight. Children therefore always sit below their parent, which bounds every walk.
// A symbol that is not in the tree yet is sent as the escape leaf's code followed by
// the symbol in plain form; it then joins the tree with weight 1.
#include <cstdint>

class HuffmanTree {
public:
    static constexpr std::int32_t kNodeCount = 513;
    static constexpr std::int32_t kRoot = 512;
    // Parent of the root, and "absent" in the symbol table, escape number and the
    // root's child of an empty tree.
    static constexpr std::int32_t kAbsent = 0x8000;
    static constexpr std::int32_t kEscapeCode = -1;
    // Without always-update, a tree stops adapting once its root reaches this weight.
    static constexpr std::uint32_t kFreezeWeight = 0x3FFF;

    struct Node {
        std::uint16_t weight;
        std::uint16_t parent;
        std::int32_t childOrCode;
    };

    // Leaf code of a value (0..255 for symbols, any length for run-length trees).
    static std::int32_t LeafCode(std::uint32_t value) {
        return static_cast<std::int32_t>(value | 0x80000000u);
    }

    // Empties the tree: no nodes, no symbols, no escape, free index 512.
    void Reset();

    // True while no symbol has been added since the last Reset.
    bool IsEmpty() const { return nodes_[kRoot].childOrCode == kAbsent; }

    // Node number of the leaf holding `value`, or kAbsent. Only the symbol-table entry
    // of the value's low 8 bits is consulted, so of several values sharing those bits
    // only the one entered last is found.
    std::int32_t FindLeaf(std::uint32_t value) const;

    // Counts one use of `leaf` (a symbol leaf or the escape): with `alwaysUpdate`, or
    // while the root weight is below kFreezeWeight, raises the weights along the path
    // (swapping nodes to keep the order) and halves the tree when the root weight then
    // exceeds kFreezeWeight. Node contents move; read the leaf's code first.
    void RecordUse(std::int32_t leaf, bool alwaysUpdate);

    // Adds `value` as a new leaf of weight 1. In a full tree (free index 0) the value
    // replaces the lowest non-escape leaf instead.
    void Add(std::uint32_t value);

    // Raises the weight of node `x` by one and restores the order up to the root.
    void Update(std::int32_t x);

    // Halves every leaf weight (rounding up) and rebuilds the inner nodes.
    void Rebuild();

    const Node& GetNode(std::int32_t n) const { return nodes_[n]; }
    std::int32_t GetFreeIndex() const { return freeIndex_; }
    std::int32_t GetEscapeNode() const { return escape_; }
    std::int32_t GetSymbolNode(std::uint32_t value) const { return symbols_[value & 0xFF]; }

private:
    // Points whatever refers to the contents now at `n` (its children's parent fields,
    // the symbol table or the escape number) at `n`.
    void Place(std::int32_t n);
    // The order check and weight raise of Update, from node `x` whose weight is `w`.
    void RaiseFrom(std::int32_t x, std::uint32_t w);

    Node nodes_[kNodeCount];
    std::int32_t symbols_[256];
    std::int32_t escape_;
    std::int32_t freeIndex_;
};

// Prepares the 257 context trees of an encode or decode context, so that both ends
// start from the same state: allocates `trees` (257 trees, global heap) when it is
// null, resets them and points `contexts` at them. With `alwaysUpdate` every
// context has its own tree; otherwise contexts 0 to 255 share tree 0 and the run
// context 256 keeps tree 256. Returns false (nothing bound) when memory runs out.
[[nodiscard]] bool kapraBindHuffmanContexts(HuffmanTree*& trees, HuffmanTree* (&contexts)[257],
                                            bool alwaysUpdate);
