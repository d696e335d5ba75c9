#pragma once
// EInlineWideString: an EWideString that keeps a short text (up to kInlineUnits - 1
// units) inside the object instead of in a heap block of its own. A longer text, or
// any growth beyond the inline room, moves it to the heap, after which it behaves
// exactly like an EWideString. It reports the class name "EWideString".
//
// Meant for the many short names of a parsed document (tags, attribute names and
// values), each of which would otherwise cost a heap block.
#include "foundation/wide_string.h"

#include <cstdint>

class EInlineWideString : public EWideString {
public:
    // Units the object holds itself, the terminating NUL included.
    static constexpr std::uint32_t kInlineUnits = 16;

    // An empty text in the inline room.
    EInlineWideString();
    // The first n units of a text (which may contain NULs); null gives an empty
    // text. When memory for a long text runs out the text comes out shorter:
    // callers that care compare GetLength().
    EInlineWideString(const char16_t* text, std::uint32_t n);
    ~EInlineWideString() override;
    EInlineWideString(const EInlineWideString&) = delete;
    EInlineWideString& operator=(const EInlineWideString&) = delete;

    // Slot 4: from the inline room, moves to a heap block of exactly n units;
    // otherwise as the base.
    bool ResizeStorage(std::uint32_t n) override;
    // Slot 5: forgets the inline room (nothing to free); otherwise as the base.
    void FreeStorage() override;

    // True while the text lives in the object.
    bool IsInline() const { return storage_ == inline_; }

private:
    char16_t inline_[kInlineUnits];
};
