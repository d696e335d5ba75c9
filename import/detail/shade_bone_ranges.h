#pragma once
// Bone ranges of the Shade importer: growing a bone's vertex and normal ranges to
// cover new entries, and the weights given to what a bone covers.
#include "model/bone_polygon_model.h"

#include <cstdint>

namespace shade_detail {

// Which range of a bone.
enum class Range { Vertices, Normals };

// Grows the range to the union of itself and [first, end) (an empty range is
// replaced, an empty [first, end) changes nothing); weights inside the old range
// keep their values, new ones are 0. False when memory runs out.
[[nodiscard]] bool ExtendRange(E3DBoneJoint& bone, Range range, std::uint32_t first,
                               std::uint32_t end);

// The weight array of a range and the entry index it starts at.
float* RangeWeights(const E3DBoneJoint& bone, Range range, std::uint32_t* start,
                    std::uint32_t* count);

// Binds the entries a part made to the part's own bone: both ranges grow over them
// and every weight among them below 2^-24 in magnitude becomes 1.0 (so entries no
// skin gave to this bone follow it fully). False when memory runs out.
[[nodiscard]] bool BindPartRange(E3DBoneJoint& bone, std::uint32_t firstVertex,
                                 std::uint32_t endVertex, std::uint32_t firstNormal,
                                 std::uint32_t endNormal);

// From the leaves up: every bone's ranges grow over its children's, and an entry
// a child moves (weight above 2^-24 in magnitude) that the bone does not move gets
// the bone's weight 1.0, so a parent carries its children's entries along. The
// tree is at most as deep as the part nesting allows. False when memory runs out.
[[nodiscard]] bool AbsorbChildRanges(E3DBoneJoint& bone);

} // namespace shade_detail
