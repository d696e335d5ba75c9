#pragma once
// EXFileImporter::EXFileStream: the tokeniser of DirectX text files. An
// EStreamWideString that checks the 16-character header when it loads a file and
// skips comments ('#' or "//" to the end of the line) wherever it skips spaces, plus
// the small grammar the importer reads with: numbers ended by ';', index lists,
// optional object names, and skipping whole data objects.
//
// Every reader takes the text as hostile: it never reads past the end, always
// consumes input or fails, and returns the first syntax error as the address of
// one of the messages of import/xfile_messages.h.
#include "foundation/stream_wide_string.h"
#include "import/xfile_importer.h"

#include <cstdint>
#include <vector>

class EXFileImporter::EXFileStream : public EStreamWideString {
    KBX_DECLARE_CLASS("EXFileImporter::EXFileStream", EStreamWideString)

public:
    EXFileStream() = default;
    ~EXFileStream() override = default;

    // Slot 7: loads the text as the base does (UTF-16 after a byte-order mark, else
    // ANSI text: UTF-8, or Shift_JIS when not valid UTF-8), then checks the header:
    // the first token must be "xof" (else "これは X ファイルではありません。") and
    // characters 8 to 10 "txt" (else "これはテキスト形式の X ファイルではありません。").
    // Reading then goes on at character 16 (or the end). The base's load failure
    // (1) is returned as it came.
    [[nodiscard]] KBXError LoadTextFile(KBXFileObject* file) override;
    // Slot 10: skips units up to 32 and comments, from '#' or "//" to the end of the
    // line. Returns 1 at the end of the text, else 0.
    int SkipSpace() override;

    // A decimal number with an optional sign and at most one point, without its
    // terminator; anything else (an exponent, a radix suffix, no digit) is
    // "数値の書式が不正です。".
    [[nodiscard]] KBXError ReadNumber(double* value);
    // A number followed by ';' (missing: "';' 記号が見つかりません。").
    [[nodiscard]] KBXError ReadReal(float* value);
    [[nodiscard]] KBXError ReadInteger(std::int32_t* value);
    // A decimal number without its terminator, as an integer (the low 32 bits).
    [[nodiscard]] KBXError ReadIndex(std::int32_t* value);
    // Consumes ';' or fails with "';' 記号が見つかりません。".
    [[nodiscard]] KBXError ExpectSemicolon();
    // The separator behind a list element: ';' (the list ends, *end = true) or ','
    // (*end = false); anything else is "',' 記号が見つかりません。".
    [[nodiscard]] KBXError ReadSeparator(bool* end);
    // An index list: a count n and ';'; then, unless n is 0, indices separated by
    // ',' and ended by ';' (their number follows the separators, not n). The
    // indices are appended to `out` as read; the caller checks their range.
    [[nodiscard]] KBXError ReadIndexList(std::vector<std::uint32_t>& out);
    // An object's head behind its keyword: '{', or a name and then '{' (else
    // "'{' 記号が見つかりません。"). The name (empty without one) goes to *name
    // when it is not null.
    [[nodiscard]] KBXError OpenObject(EWideString* name);
    // Skips the rest of an object whose '{' was read: nested braces are counted
    // and quoted texts passed over (an unclosed one is
    // "二重引用符が閉じられていません。"). Ends behind the matching '}', or at the
    // end of the text.
    [[nodiscard]] KBXError SkipObjectBody();
    // A whole data object behind its keyword: OpenObject, then SkipObjectBody.
    [[nodiscard]] KBXError SkipDataObject();
    // Reads the quoted text at the cursor (after spaces) without its quotes. A
    // missing opening or closing quote is "二重引用符が閉じられていません。".
    [[nodiscard]] KBXError ReadQuoted(EWideString* text);
    // Skips an optional part in angle brackets (an object's identifier), up to and
    // including the next '>'.
    void SkipOptionalIdentifier();

    // The next token of an object's contents: sets *kind as GetToken does; stray
    // separators (';' and ',' left by some exporters between objects) are passed
    // over.
    EWideString GetObjectToken(std::int32_t* kind);

private:
    // The common forms, read in one pass: an optional sign and digits with at
    // most one point (none with `integer`), followed by neither a letter, a
    // digit nor a point. The result is bit for bit what the general readers give;
    // false (cursor unchanged) when the text has another form.
    bool ReadSimpleReal(double* value);
    bool ReadSimpleInteger(std::int32_t* value);
    // Behind spaces and an optional sign: the cursor of the first digit and the
    // sign. False at the end.
    bool SkipSign(bool* negative);
};

// True when a token is exactly the given ASCII keyword (case-sensitive).
bool XFileTokenIs(const EWideString& token, const char16_t* keyword);
