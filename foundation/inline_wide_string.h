#pragma once
// EInlineWideString: an EWideString whose text may live in a room its owner
// provides (typically the tail of the owner's own heap block) instead of in a
// heap block of its own. Growth beyond the room moves the text to the heap, after
// which it behaves exactly like an EWideString; the room is never freed by the
// string. Without a room it starts with no storage (an empty text), like
// EWideString(NoStorage). It reports the class name "EWideString".
//
// Meant for the many short names of a parsed document (tags, attribute names and
// values), each of which would otherwise cost a heap block.
#include "foundation/wide_string.h"

#include <cstdint>

class EInlineWideString : public EWideString {
public:
    // An empty text without storage.
    EInlineWideString() : EWideString(NoStorage{}) {}
    // The first n units of `text` (which may contain NULs; null: empty). They go
    // into `room` (`roomUnits` units, which must outlive the string) when they fit
    // with their NUL, else into a heap block of the usual capacity. When memory for
    // that block runs out the text comes out empty: callers that care compare
    // GetLength().
    EInlineWideString(char16_t* room, std::uint32_t roomUnits, const char16_t* text,
                      std::uint32_t n);
    ~EInlineWideString() override;
    EInlineWideString(const EInlineWideString&) = delete;
    EInlineWideString& operator=(const EInlineWideString&) = delete;

    // Slot 4: from the room, moves to a heap block of exactly n units; otherwise
    // as the base.
    bool ResizeStorage(std::uint32_t n) override;
    // Slot 5: forgets the room (nothing to free); otherwise as the base.
    void FreeStorage() override;

    // True while the text lives in the owner's room.
    bool IsInline() const { return storage_ != nullptr && storage_ == room_; }

private:
    char16_t* room_ = nullptr;
};
