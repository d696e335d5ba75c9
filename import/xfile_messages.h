#pragma once
// The X file importer's messages. A failed import returns the address of one of
// these texts as a KBXError (kbxErrorFromMessage); each says when it is returned.
namespace xfile_messages {

// The first word of the file is not "xof".
inline constexpr char kNotXFile[] = "これは X ファイルではありません。";
// The header's format (characters 8 to 10) is not "txt".
inline constexpr char kNotTextXFile[] = "これはテキスト形式の X ファイルではありません。";
// A number was expected and something else (or an exponent, or a radix suffix)
// stands there.
inline constexpr char kBadNumber[] = "数値の書式が不正です。";
// A number or a list is not ended by ';'; also a texture name without it.
inline constexpr char kSemicolonMissing[] = "';' 記号が見つかりません。";
// An object's optional name is not followed by '{'.
inline constexpr char kBraceMissing[] = "'{' 記号が見つかりません。";
// A list element is followed by neither ',' nor ';'.
inline constexpr char kCommaMissing[] = "',' 記号が見つかりません。";
// A quoted text (skipped, or a texture file name) runs to the end of the file.
inline constexpr char kQuoteNotClosed[] = "二重引用符が閉じられていません。";
// A face names a vertex at or beyond its mesh's vertex count.
inline constexpr char kBadVertexIndex[] = "頂点インデックスが不正な値です。";
// "MeshNormals" gives normal lists for more faces than its mesh has.
inline constexpr char kNormalFaceMismatch[] = "面の定義と法線の定義数が一致しません。";
// A face's normal list names a normal at or beyond the list's normal count.
inline constexpr char kBadNormalIndex[] = "法線インデックスが不正な値です。";
// Put behind the name of a material that a material list refers to and that is
// not defined; the whole text is kept by the importer (see EXFileImporter).
inline constexpr char kUndefinedMaterialSuffix[] = " : 未定義のマテリアルを参照しています。";

// The Retry/Cancel question about a texture picture that cannot be opened: the
// picture's path followed by this text, with the caption below.
inline constexpr char kTextureOpenFailedSuffix[] = " を開けませんでした。";
inline constexpr char kCaption[] = "X file インポート";

} // namespace xfile_messages
