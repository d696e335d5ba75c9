#pragma once
// EStreamWideString: UTF-16 text with a read cursor, the tokeniser of the XML
// reader and of the importers. Two 128-bit sets classify the units below 128:
// delimiters end a word, single-character tokens stand alone. Every unit from 128
// up is a word character. The text may be hostile: no reader runs past its end.
#include "foundation/error.h"
#include "foundation/wide_string.h"

#include <cstdint>

class KBXFileObject;

class EStreamWideString : public EWideString {
    KBX_DECLARE_CLASS("EStreamWideString", EWideString)

public:
    // Token kinds of SkipToken and GetToken.
    enum : std::int32_t {
        kTokenEnd = -1,    // nothing left (GetToken only)
        kTokenWord = 0,    // a run of word characters
        kTokenSymbols = 1, // a run of delimiters that are not single tokens
        kTokenSingle = 2,  // one single-character token
    };

    // The default sets, as four words from character 0 upward (character c is
    // bit c % 32 of word c / 32).
    static constexpr std::uint32_t kDefaultDelimiters[4] = {0xFFFFFFFF, 0x7C00FFFF, 0x78000000,
                                                            0xF8000001};
    static constexpr std::uint32_t kDefaultSingles[4] = {0x00000000, 0x58001384, 0x28000000,
                                                         0x28000000};

    // An empty text, cursor 0, default sets.
    EStreamWideString();
    // The given text, cursor 0, default sets.
    explicit EStreamWideString(const char16_t* text);
    ~EStreamWideString() override = default;
    EStreamWideString(const EStreamWideString&) = delete;
    EStreamWideString& operator=(const EStreamWideString&) = delete;

    // Slot 6: the text becomes one NUL unit (length 1) in storage of 15 units;
    // cursor 0.
    virtual void ResetText();
    // Slot 7: at a UTF-16 little-endian byte-order mark (bytes FF FE) loads the
    // rest as UTF-16 (LoadUnicodeText), otherwise goes back and loads the bytes as
    // ANSI text (LoadAnsiText). Returns 0, or 1 when the file gave fewer bytes than
    // its length promised.
    [[nodiscard]] virtual KBXError LoadTextFile(KBXFileObject* file);
    // Slot 8: converts the bytes from the file position to its end as ANSI text
    // (UTF-8, or Shift_JIS when not valid UTF-8) up to the first NUL byte; cursor
    // 0. Returns 0, or 1 when fewer bytes came or memory ran out (the text is then
    // unchanged).
    [[nodiscard]] virtual KBXError LoadAnsiText(KBXFileObject* file);
    // Slot 9: reads the rest of the file as UTF-16 little-endian units (an odd last
    // byte is ignored); cursor 0. Returns 0, or 1 when fewer bytes came (the text
    // then holds the whole units that came) or memory ran out (unchanged).
    [[nodiscard]] virtual KBXError LoadUnicodeText(KBXFileObject* file);
    // Slot 10: skips units <= 32. Returns 1 at the end of the text, else 0.
    virtual int SkipSpace();
    // Slot 11: skips past the next line break (CR LF and LF CR count as one).
    // Returns 1 when the end is reached (also when there is no break), else 0.
    virtual int SkipLine();
    // Slot 12: skips units above 32. Returns 1 at the end, else 0.
    virtual int SkipToSpace();
    // Slot 13: skips to the next `unit` (not consuming it). `mode` is for
    // subclasses (the XML text stream lets a backslash escape a quote in mode 1);
    // the base ignores it. Returns 1 at the end, else 0.
    virtual int SkipToChar(char16_t unit, std::int32_t mode = 0);
    // Slot 14: consumes one token and stores its kind (kTokenWord, kTokenSymbols,
    // kTokenSingle) in *kind (may be null). Spaces are not skipped first.
    virtual void SkipToken(std::int32_t* kind);
    // Slot 15: skips spaces and returns the run of units above 32 (empty at the end).
    virtual EWideString GetWord();
    // Slot 16: the units up to (not including) `unit` or the end, found with
    // SkipToChar(unit, mode); the unit itself is consumed when present.
    virtual EWideString GetStringUntil(char16_t unit, std::int32_t mode = 0);
    // Slot 17: skips spaces and returns the next token, its kind in *kind (may be
    // null): kTokenEnd and an empty string at the end.
    virtual EWideString GetToken(std::int32_t* kind);
    // Slot 18: looks at the number ahead without consuming it (spaces before it may
    // be consumed when only spaces are left). Returns -1 (no number), 0 (decimal,
    // with or without a point) or the radix a suffix names: 2 (b), 8 (o), 10 (t),
    // 16 (h), either case. The largest-digit test leaves out the digit just before
    // the suffix, so "19o" answers 8.
    virtual std::int32_t GetNumberRadix();
    // Slot 19: reads a real in `radix` (0: detect; no number gives 0.0). Digits and
    // one point; no exponent ("1.5e3" reads 1.5 and stops at the e). A following
    // b, h, o or t (either case) is consumed. Never fails; hostile text is safe.
    virtual double GetRealNumber(std::int32_t radix);
    // Slot 20: reads a signed 64-bit integer in `radix` (0: detect; no number
    // gives 0). Every hexadecimal digit is taken whatever the radix ("3f" in radix
    // 10 is 45), the arithmetic wraps modulo 2^64, a point ends the number, and a
    // following b, h, o or t is consumed.
    virtual std::int64_t GetInteger64(std::int32_t radix);
    // Slot 21: the low 32 bits of GetInteger64.
    virtual std::int32_t GetInteger(std::int32_t radix);

    // Skips spaces; when the unit at the cursor is one of the NUL-terminated
    // `set`, consumes and returns it, else returns 0.
    char16_t TestChar(const char16_t* set);

    // Replaces the text (cursor 0). False when memory runs out (unchanged).
    [[nodiscard]] bool LoadText(const char16_t* text, std::uint32_t n);

    std::uint32_t GetCursor() const { return cursor_; }
    // Moves the cursor; positions beyond the text are taken as its end.
    void SetCursor(std::uint32_t cursor) { cursor_ = cursor < length_ ? cursor : length_; }
    bool IsEnd() const { return cursor_ >= length_; }
    // Reads the unit at the cursor and advances (0, without advancing, at the end).
    char16_t ReadUnit() { return cursor_ < length_ ? storage_[cursor_++] : 0; }
    // The unit at the cursor without consuming it, 0 at the end.
    char16_t PeekUnit() const { return cursor_ < length_ ? storage_[cursor_] : 0; }

    bool IsDelimiter(char16_t c) const { return InSet(delimiters_, c); }
    bool IsSingleCharacter(char16_t c) const { return InSet(singles_, c); }
    void SetDelimiters(const std::uint32_t words[4]);
    void SetSingleCharacters(const std::uint32_t words[4]);

protected:
    static bool InSet(const std::uint32_t* set, char16_t c) {
        return c < 128 && ((set[c / 32] >> (c % 32)) & 1) != 0;
    }
    // Skips spaces and reads an optional sign and the unit behind it. Returns
    // false at the end; *negative tells a '-'.
    bool ReadSignAndFirst(bool* negative, char16_t* first);
    // The radix to read in: `radix`, or the detected one (0 means 10); -1 when
    // detection finds no number.
    std::int32_t ResolveRadix(std::int32_t radix);
    // Consumes a radix letter (b, h, o, t, either case) at the cursor.
    void ConsumeRadixLetter();

    std::uint32_t cursor_ = 0;
    std::uint32_t delimiters_[4];
    std::uint32_t singles_[4];
};
