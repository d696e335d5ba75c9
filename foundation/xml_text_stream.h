#pragma once
// EXmlTextStream: the tokeniser the XML reader uses on text decoded from bytes. It
// reports the class name "EStreamWideString" and differs from it in two slots:
//  - SkipToChar: in backslash mode, when looking for a double quote or an
//    apostrophe, a backslash takes the unit behind it into the text, so an escaped
//    quote does not end an attribute value;
//  - SkipToken: a word also runs through '-', '.' and ':', so names such as
//    "base-color", "a.b" or "xml:lang" are one token.
#include "foundation/stream_wide_string.h"

class EXmlTextStream : public EStreamWideString {
public:
    EXmlTextStream() = default;
    ~EXmlTextStream() override = default;

    // Skips to the next `unit` (not consuming it); with mode 1 (backslash escapes)
    // see the class comment. Returns 1 at the end, else 0. A backslash as the last
    // unit just ends the text.
    int SkipToChar(char16_t unit, std::int32_t mode = 0) override;
    // Consumes one token; see the class comment.
    void SkipToken(std::int32_t* kind) override;
};
