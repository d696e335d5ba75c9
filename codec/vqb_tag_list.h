#pragma once
// VQBTagList: the tags of an image file's description text ("descript" record).
//
// A text that does not begin with '#' is one tag "comment" holding the whole text.
// Otherwise it is a list of tags:
//
//   #hot-spot<CR><LF>        header line: '#', optional blanks, the name (the run of
//   12, 34<CR><LF>           characters above code 32); the rest of the line is ignored
//   ##not a header<CR><LF>   value lines up to the next line beginning with a single
//   #title<CR><LF>           '#'; "##" contributes the text behind the first '#'
//   ...
//
// Values keep their inner line ends; trailing characters up to code 32 are cut.
// Known names: "title", "vocal-player", "composer", "arranger", "source", "track",
// "release-date", "genre", "rewind-point", "hot-spot", "comment", "words"; all are
// kept, the system itself uses "hot-spot" (an animation's hot spot).
#include <cstdint>

#include "foundation/ptr_array.h"
#include "foundation/wide_string.h"

// One (name, value) pair of a tag list.
struct VQBTag : public KBXObject {
    EWideString name;
    EWideString value;
};

class VQBTagList : public EPtrArray {
    KBX_DECLARE_CLASS("VQBTagList", EPtrArray)

public:
    VQBTagList() = default;
    // Deletes the tags.
    ~VQBTagList() override;

    // Empties the list (deleting the tags) and parses `length` UTF-16 units of a
    // description text (hostile text is fine: every index is checked). Returns
    // false when memory ran out; the tags parsed so far stay.
    [[nodiscard]] bool ParseTags(const char16_t* text, std::uint32_t length);
    [[nodiscard]] bool ParseTags(const EWideString& text) {
        return ParseTags(text.GetText(), text.GetLength());
    }
    // The value of the first tag named exactly `name` (case-sensitive), or null.
    // The list keeps ownership.
    const EWideString* FindTag(const char16_t* name) const;
    // The tag at an index (below GetCount()).
    const VQBTag* GetTag(std::uint32_t index) const { return static_cast<VQBTag*>(GetAt(index)); }
    // The hot spot from the "hot-spot" tag: two decimal integers "x, y" (blanks
    // allowed around the comma; a missing y is 0); no tag gives (0, 0).
    void GetHotSpot(std::int32_t* x, std::int32_t* y) const;
    // Deletes every tag.
    void Clear();

private:
    bool AddTag(const char16_t* name, std::uint32_t nameLength, const EWideString& value);
};
