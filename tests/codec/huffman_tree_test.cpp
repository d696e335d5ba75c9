/*
 * Grows Huffman trees symbol by symbol and checks the shape, weights and links that result.
 * CheckTree walks the nodes from the free index up to the root and names the first broken rule, so
 * the growth, random-use, rebuild and full-tree tests share one check. A fresh tree takes its
 * first symbol through Add alone. After that, the step-by-step and random tests count the escape
 * with RecordUse before they add an unknown symbol.
 */
#include "codec/huffman_tree.h"

#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <string>

namespace {

// Checks every structural promise of a tree; returns the first broken one, or "".
std::string CheckTree(const HuffmanTree& t) {
    const std::int32_t root = HuffmanTree::kRoot;
    if (t.IsEmpty()) {
        return t.GetFreeIndex() == root ? "" : "empty tree with nodes";
    }
    if (t.GetNode(root).parent != HuffmanTree::kAbsent) {
        return "root parent";
    }
    int escapes = 0;
    // Nodes are handed out from the root downwards, so the used ones run from the free index up to
    // kRoot: after one Add the walk covers 510, 511 and 512.
    for (std::int32_t n = t.GetFreeIndex(); n <= root; ++n) {
        const HuffmanTree::Node& node = t.GetNode(n);
        if (n < root && t.GetNode(n + 1).weight < node.weight) {
            return "weight order at " + std::to_string(n);
        }
        if (node.weight == 0) {
            return "zero weight at " + std::to_string(n);
        }
        if (node.childOrCode >= 0) {
            const std::int32_t c = node.childOrCode;
            // An inner node stores the lower index of its two children, which sit side by side at
            // c and c + 1. Both must lie below the parent, so nodes 0 and 1 can be nothing but
            // leaves.
            if (c < t.GetFreeIndex() || c + 1 >= n) {
                return "child outside the tree or not below its parent at " + std::to_string(n);
            }
            if (t.GetNode(c).parent != n || t.GetNode(c + 1).parent != n) {
                return "child parent link at " + std::to_string(n);
            }
            if (t.GetNode(c).weight + t.GetNode(c + 1).weight != node.weight) {
                return "inner weight at " + std::to_string(n);
            }
        } else if (node.childOrCode == HuffmanTree::kEscapeCode) {
            ++escapes;
            if (t.GetEscapeNode() != n) {
                return "escape number";
            }
        }
    }
    return escapes == 1 ? "" : "escape count " + std::to_string(escapes);
}

std::int32_t LeafOf(const HuffmanTree& t, std::uint32_t symbol) {
    return t.FindLeaf(symbol);
}

class HuffmanTreeTest : public ::testing::Test {
protected:
    void SetUp() override { tree->Reset(); }
    std::unique_ptr<HuffmanTree> tree = std::make_unique<HuffmanTree>();
};

TEST_F(HuffmanTreeTest, StartsEmpty) {
    EXPECT_TRUE(tree->IsEmpty());
    EXPECT_EQ(tree->GetFreeIndex(), 512);
    EXPECT_EQ(tree->GetEscapeNode(), HuffmanTree::kAbsent);
    EXPECT_EQ(tree->GetNode(512).weight, 0);
    EXPECT_EQ(tree->GetNode(512).parent, 0x8000);
    EXPECT_EQ(LeafOf(*tree, 65), HuffmanTree::kAbsent);
}

TEST_F(HuffmanTreeTest, GrowsAndSwapsStepByStep) {
    struct Expect {
        std::int32_t node;
        std::uint16_t weight;
        std::uint16_t parent;
        std::int32_t content;
    };
    auto check = [&](std::initializer_list<Expect> nodes) {
        for (const Expect& e : nodes) {
            SCOPED_TRACE(e.node);
            EXPECT_EQ(tree->GetNode(e.node).weight, e.weight);
            EXPECT_EQ(tree->GetNode(e.node).parent, e.parent);
            EXPECT_EQ(tree->GetNode(e.node).childOrCode, e.content);
        }
        EXPECT_EQ(CheckTree(*tree), "");
    };
    const std::int32_t a = HuffmanTree::LeafCode('a');
    const std::int32_t b = HuffmanTree::LeafCode('b');

    tree->Add('a');
    check({{510, 1, 512, a}, {511, 1, 512, -1}, {512, 2, 0x8000, 510}});

    // 'b' arrives through the escape: the escape is counted, then b joins at the bottom.
    tree->RecordUse(tree->GetEscapeNode(), true);
    tree->Add('b');
    // The lowest node is split: 'a' moves from 510 to 509, 'b' takes 508 with weight 1, and 510
    // becomes their parent with weight 2. The root goes from 3, after the counted escape, to 4.
    check({{508, 1, 510, b},
           {509, 1, 510, a},
           {510, 2, 512, 508},
           {511, 2, 512, -1},
           {512, 4, 0x8000, 510}});

    // Using 'a' makes its parent outweigh the escape: the two swap places.
    tree->RecordUse(LeafOf(*tree, 'a'), true);
    // 'a' rises to 2 and its parent to 3, above the escape's 2 in the next node, which would break
    // the ascending order. The parent moves to 511, so the parent links of 508 and 509 have to
    // follow it.
    check({{508, 1, 511, b},
           {509, 2, 511, a},
           {510, 2, 512, -1},
           {511, 3, 512, 508},
           {512, 5, 0x8000, 510}});
    EXPECT_EQ(tree->GetEscapeNode(), 510);
    EXPECT_EQ(LeafOf(*tree, 'a'), 509);
}

TEST_F(HuffmanTreeTest, KeepsItsShapeUnderRandomUse) {
    std::mt19937 rng(7);
    std::geometric_distribution<int> skewed(0.05);
    // A step adds at least 1 to the root, so 20000 steps with the root held below 0x4000 (16384)
    // cannot pass unless the weights are cut back on the way.
    for (int i = 0; i < 20000; ++i) {
        const std::uint32_t s = static_cast<std::uint32_t>(skewed(rng)) & 0xFF;
        const std::int32_t leaf = LeafOf(*tree, s);
        if (tree->IsEmpty()) {
            tree->Add(s);
        } else if (leaf == HuffmanTree::kAbsent) {
            tree->RecordUse(tree->GetEscapeNode(), true);
            tree->Add(s);
        } else {
            tree->RecordUse(leaf, true);
        }
        ASSERT_EQ(CheckTree(*tree), "") << "after step " << i;
        ASSERT_LT(tree->GetNode(512).weight, 0x4000) << "after step " << i;
    }
}

TEST_F(HuffmanTreeTest, RebuildsWithHalvedLeafWeightsWhenTheRootReaches0x4000) {
    for (std::uint32_t s = 0; s < 4; ++s) {
        tree->Add(s);
    }
    // Bring the root to 0x3FFF by using symbol 0 only.
    while (tree->GetNode(512).weight < 0x3FFF) {
        tree->RecordUse(LeafOf(*tree, 0), true);
    }
    const std::int32_t free = tree->GetFreeIndex();
    std::uint32_t leafWeights[4];
    for (std::uint32_t s = 0; s < 4; ++s) {
        leafWeights[s] = tree->GetNode(LeafOf(*tree, s)).weight;
    }
    const std::uint32_t escapeWeight = tree->GetNode(tree->GetEscapeNode()).weight;
    tree->RecordUse(LeafOf(*tree, 1), true); // the root reaches 0x4000
    leafWeights[1] += 1;
    EXPECT_EQ(CheckTree(*tree), "");
    EXPECT_EQ(tree->GetFreeIndex(), free);
    std::uint32_t sum = 0;
    for (std::uint32_t s = 0; s < 4; ++s) {
        SCOPED_TRACE(s);
        ASSERT_NE(LeafOf(*tree, s), HuffmanTree::kAbsent);
        // The use is counted before the halving, and halves round up so that a weight of 1 stays
        // 1. Symbol 0 goes from 16379 to 8190 and symbol 1 from 1 to 2 and back to 1; with 1 each
        // for symbols 2, 3 and the escape, the root becomes 8194.
        EXPECT_EQ(tree->GetNode(LeafOf(*tree, s)).weight, (leafWeights[s] + 1) / 2);
        sum += (leafWeights[s] + 1) / 2;
    }
    sum += (escapeWeight + 1) / 2;
    EXPECT_EQ(tree->GetNode(512).weight, sum);
}

TEST_F(HuffmanTreeTest, StopsAdaptingAt0x3FFFWithoutAlwaysUpdate) {
    tree->Add(9);
    while (tree->GetNode(512).weight < 0x3FFF) {
        tree->RecordUse(LeafOf(*tree, 9), false);
    }
    const std::uint16_t leafWeight = tree->GetNode(LeafOf(*tree, 9)).weight;
    tree->RecordUse(LeafOf(*tree, 9), false);
    EXPECT_EQ(tree->GetNode(512).weight, 0x3FFF);
    EXPECT_EQ(tree->GetNode(LeafOf(*tree, 9)).weight, leafWeight);
    // New symbols still join (and raise the weights) without a rebuild.
    tree->Add(10);
    EXPECT_EQ(tree->GetNode(512).weight, 0x4000);
    EXPECT_EQ(CheckTree(*tree), "");
}

TEST_F(HuffmanTreeTest, AFullTreeReplacesItsLowestLeafInstead) {
    // Run-length trees take any value; 256 values and the escape fill all 513 nodes.
    for (std::uint32_t v = 1; v <= 256; ++v) {
        tree->Add(v * 1000);
    }
    EXPECT_EQ(tree->GetFreeIndex(), 0);
    EXPECT_EQ(CheckTree(*tree), "");
    const std::int32_t escape = tree->GetEscapeNode();
    // Node 0 is the one replaced unless it holds the escape, which must survive so that new
    // symbols can still be announced. The new value inherits the old weight, so the sums above it
    // stay right.
    const std::int32_t target = tree->GetNode(0).childOrCode == -1 ? 1 : 0;
    const HuffmanTree::Node before = tree->GetNode(target);
    tree->Add(7);
    EXPECT_EQ(tree->GetNode(target).childOrCode, HuffmanTree::LeafCode(7));
    EXPECT_EQ(tree->GetNode(target).weight, before.weight);
    EXPECT_EQ(tree->GetEscapeNode(), escape);
    EXPECT_EQ(tree->GetFreeIndex(), 0);
    EXPECT_EQ(CheckTree(*tree), "");
}

TEST_F(HuffmanTreeTest, FindsOnlyTheValueEnteredLastAmongThoseSharingLowBits) {
    tree->Add(1);
    // 257 is 0x101, so its low eight bits equal those of 1 and the later entry hides the earlier
    // one from the lookup.
    tree->Add(257);
    EXPECT_NE(LeafOf(*tree, 257), HuffmanTree::kAbsent);
    EXPECT_EQ(LeafOf(*tree, 1), HuffmanTree::kAbsent);
}

} // namespace
