#pragma once
// The messages of the Shade text importer. Import returns the address of one of
// these texts as a KBXError (kbxErrorFromMessage); each says when it is returned.
namespace shade_messages {

// The document has no "shade" element at its top level.
inline constexpr char kShadeTagMissing[] = "<shade> タグが見つかりません。";
// A vertex has no "position", or its "vec3" does not hold three numbers.
inline constexpr char kPositionInvalid[] = "頂点座標の指定が不正です。";
// A face's "uvdistance" paired with a vertex does not hold two numbers.
inline constexpr char kUvInvalid[] = "UV 値の指定が不正です。";

} // namespace shade_messages
