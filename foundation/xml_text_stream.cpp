/*
 * Both overrides scan storage_ from cursor_ up to length_, and hand the cases they do not change
 * to EStreamWideString.
 */
#include "foundation/xml_text_stream.h"

int EXmlTextStream::SkipToChar(char16_t unit, std::int32_t mode) {
    if (mode != 1 || (unit != u'"' && unit != u'\'')) {
        return EStreamWideString::SkipToChar(unit, mode);
    }
    while (cursor_ < length_) {
        const char16_t c = storage_[cursor_];
        if (c == unit) {
            return 0;
        }
        // In a\"b the quote is stepped over with its backslash; a final backslash advances by 1,
        // so cursor_ never passes length_.
        cursor_ += c == u'\\' && cursor_ + 1 < length_ ? 2 : 1;
    }
    return 1;
}

void EXmlTextStream::SkipToken(std::int32_t* kind) {
    // A local, since kind may be null while the result is still needed below.
    std::int32_t k = kTokenWord;
    EStreamWideString::SkipToken(&k);
    if (kind != nullptr) {
        *kind = k;
    }
    if (k != kTokenWord) {
        return;
    }
    // A word: go on through the joining marks and the word characters behind them.
    while (cursor_ < length_) {
        const char16_t c = storage_[cursor_];
        if (IsDelimiter(c) && c != u'-' && c != u'.' && c != u':') {
            break;
        }
        ++cursor_;
    }
}
