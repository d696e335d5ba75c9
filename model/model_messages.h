#pragma once
// The model library's messages. Failures return the address of one of these texts
// as a KBXError (kbxErrorFromMessage); each says when it is returned.
namespace model_messages {

// Library edits (list windows).
inline constexpr char kDuplicateTextureName[] =
    "テクスチャ名が重複しています。"; // rename to a taken name
inline constexpr char kDuplicateSurfaceName[] =
    "表面属性名が重複しています。"; // rename to a taken name
inline constexpr char kTextureInUse[] =
    "このテクスチャは使用されているので削除できません。"; // delete of a used texture
inline constexpr char kErrorCaption[] = "エラー";         // title of the in-use refusal

// Normal dialog question before un-sharing.
inline constexpr char kUnshareQuestion[] = "法線を共有しているので全ての法線の共有を解除します。";

// Model file reading.
inline constexpr char kNotModelFile[] = "有効なモデルファイルではありません。"; // no container
inline constexpr char kTextureNamesMissing[] = "テクスチャ名レコードが見つかりません。";
inline constexpr char kTextureNamesInvalid[] = "テクスチャ名レコードが不正です。";
inline constexpr char kTextureImageMissing[] = "テクスチャ画像レコードが見つかりません。";
inline constexpr char kTextureImageUnreadable[] = "テクスチャ画像の読み込みに失敗しました。";
inline constexpr char kSurfaceNamesMissing[] = "表面属性名レコードが見つかりません。";
inline constexpr char kSurfaceNamesInvalid[] = "表面属性名レコードが不正です。";
inline constexpr char kSurfaceDataMissing[] = "表面属性データレコードが見つかりません。";
inline constexpr char kVertexTableMissing[] = "頂点テーブルレコードが見つかりません。";
inline constexpr char kNormalTableMissing[] = "法線テーブルレコードが見つかりません。";
inline constexpr char kPrimitivesMissing[] = "プリミティブデータレコードが見つかりません。";
inline constexpr char kPrimitivesInvalid[] = "プリミティブデータレコードが不正です。";

// Model file writing.
inline constexpr char kHeaderWriteFailed[] = "NLC ファイルヘッダの書き出しに失敗しました。";
inline constexpr char kTextureRecordWriteFailed[] =
    "テクスチャレコードヘッダの書き出しに失敗しました。";
inline constexpr char kSurfaceRecordWriteFailed[] =
    "表面属性レコードヘッダの書き出しに失敗しました。";
inline constexpr char kModelRecordWriteFailed[] =
    "モデルデータレコードヘッダの書き出しに失敗しました。";
inline constexpr char kTextureNamesWriteFailed[] = "テクスチャ名レコードの書き出しに失敗しました。";
inline constexpr char kTextureImageRecordWriteFailed[] =
    "テクスチャ画像レコードの書き出しに失敗しました。";
inline constexpr char kTextureImageDataWriteFailed[] =
    "テクスチャ画像データの書き出しに失敗しました。";
inline constexpr char kSurfaceNamesWriteFailed[] = "表面属性名レコードの書き出しに失敗しました。";
inline constexpr char kSurfaceDataRecordWriteFailed[] =
    "表面属性データレコードの書き出しに失敗しました。";
inline constexpr char kSurfaceDataWriteFailed[] = "表面属性データの書き出しに失敗しました。";
inline constexpr char kVertexTableWriteFailed[] = "頂点テーブルレコードの書き出しに失敗しました。";
inline constexpr char kNormalTableWriteFailed[] = "法線テーブルレコードの書き出しに失敗しました。";
inline constexpr char kPrimitiveRecordWriteFailed[] =
    "プリミティブレコードの書き出しに失敗しました。";
inline constexpr char kUndefinedPrimitive[] = "定義されていないプリミティブです。";
inline constexpr char kSurfaceNotFound[] = "表面属性が見つかりません。";
inline constexpr char kPrimitiveDataWriteFailed[] = "プリミティブデータの書き出しに失敗しました。";
inline constexpr char kPartRecordWriteFailed[] = "パート情報レコードの書き出しに失敗しました。";

} // namespace model_messages
