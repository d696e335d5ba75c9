/*
 * Gives a bone's vertex and normal ranges their extent and weights. BindPartRange makes a bone own
 * the entries of its part, and AbsorbChildRanges later passes what the children move up to their
 * parents, so binding has to come first. Both grow a range through ExtendRange and then set
 * weights through RangeWeights. A weight array is indexed from its range's start, not from entry
 * 0.
 */
#include "import/detail/shade_bone_ranges.h"

#include <algorithm>
#include <bit>

namespace shade_detail {

namespace {

// 2^-24 as a float's bits: weights are compared by magnitude on their bits, so
// that a negative zero counts as zero and NaN as large.
constexpr std::uint32_t kSmallWeightBits = 0x33800000;

// With the sign bit masked off, the integer order of the bits matches the order of the magnitudes,
// and infinity and NaN come out above every finite weight.
std::uint32_t MagnitudeBits(float weight) {
    return std::bit_cast<std::uint32_t>(weight) & 0x7FFFFFFFu;
}

bool SetRange(E3DBoneJoint& bone, Range range, std::uint32_t start, std::uint32_t count) {
    return range == Range::Vertices ? bone.SetVertexRange(start, count)
                                    : bone.SetNormalRange(start, count);
}

bool AbsorbChild(E3DBoneJoint& bone, const E3DBoneJoint& child, Range range) {
    std::uint32_t childStart = 0;
    std::uint32_t childCount = 0;
    const float* childWeights = RangeWeights(child, range, &childStart, &childCount);
    if (childCount == 0) {
        return true;
    }
    if (!ExtendRange(bone, range, childStart, childStart + childCount)) {
        return false;
    }
    std::uint32_t start = 0;
    std::uint32_t count = 0;
    // Read again after growing, because the start moves down when the child begins before the
    // bone.
    float* weights = RangeWeights(bone, range, &start, &count);
    for (std::uint32_t i = 0; i < childCount; ++i) {
        // With a bone range starting at 4 and a child range starting at 10, the child's entry 2 is
        // the bone's entry 10 + 2 - 4 = 8.
        float& own = weights[childStart + i - start];
        if (MagnitudeBits(childWeights[i]) > kSmallWeightBits &&
            MagnitudeBits(own) <= kSmallWeightBits) {
            own = 1.0f;
        }
    }
    return true;
}

bool BindEntries(E3DBoneJoint& bone, Range range, std::uint32_t first, std::uint32_t end) {
    if (!ExtendRange(bone, range, first, end)) {
        return false;
    }
    std::uint32_t start = 0;
    std::uint32_t count = 0;
    float* weights = RangeWeights(bone, range, &start, &count);
    for (std::uint32_t i = first; i < end; ++i) {
        float& w = weights[i - start];
        // A weight of exactly 2^-24 is kept here, while AbsorbChild counts it as not moved.
        if (MagnitudeBits(w) < kSmallWeightBits) {
            w = 1.0f;
        }
    }
    return true;
}

} // namespace

float* RangeWeights(const E3DBoneJoint& bone, Range range, std::uint32_t* start,
                    std::uint32_t* count) {
    if (range == Range::Vertices) {
        *start = bone.GetVertexStart();
        *count = bone.GetVertexCount();
        return bone.GetVertexWeights();
    }
    *start = bone.GetNormalStart();
    *count = bone.GetNormalCount();
    return bone.GetNormalWeights();
}

bool ExtendRange(E3DBoneJoint& bone, Range range, std::uint32_t first, std::uint32_t end) {
    if (first >= end) {
        return true;
    }
    std::uint32_t start = 0;
    std::uint32_t count = 0;
    RangeWeights(bone, range, &start, &count);
    // The start of an empty range means nothing, so it must not take part in the union.
    if (count == 0) {
        return SetRange(bone, range, first, end - first);
    }
    const std::uint32_t newStart = std::min(start, first);
    // Growing [10, 15) by [20, 22) gives start 10 and count 12, so the gap 15 to 19 is covered
    // too.
    const std::uint32_t newEnd = std::max(start + count, end);
    return SetRange(bone, range, newStart, newEnd - newStart);
}

bool BindPartRange(E3DBoneJoint& bone, std::uint32_t firstVertex, std::uint32_t endVertex,
                   std::uint32_t firstNormal, std::uint32_t endNormal) {
    return BindEntries(bone, Range::Vertices, firstVertex, endVertex) &&
           BindEntries(bone, Range::Normals, firstNormal, endNormal);
}

bool AbsorbChildRanges(E3DBoneJoint& bone) {
    for (std::uint32_t i = 0; i < bone.children.GetCount(); ++i) {
        E3DBoneJoint& child = *bone.GetChild(i);
        // The child absorbs its own children first, so that grandchildren's entries reach this
        // bone through it.
        if (!AbsorbChildRanges(child) || !AbsorbChild(bone, child, Range::Vertices) ||
            !AbsorbChild(bone, child, Range::Normals)) {
            return false;
        }
    }
    return true;
}

} // namespace shade_detail
