/*
 * Converts text to and from two escaped forms, backslash sequences and ampersand references. Both
 * decoders overwrite the caller's buffer through separate read and write indexes and then cut the
 * length, which works because a sequence never yields more units than it takes up. Both encoders
 * can lengthen the text, so they build a separate string and assign it at the end. The two sides
 * share digit limits and names, so they must change together.
 */
#include "foundation/escapes.h"

#include <string>

namespace {

// The hexadecimal reader and the encoder's look-ahead both use this test, so they agree on which
// units would extend a number.
int HexValue(char16_t c) {
    if (c >= u'0' && c <= u'9') {
        return c - u'0';
    }
    if (c >= u'A' && c <= u'F') {
        return c - u'A' + 10;
    }
    if (c >= u'a' && c <= u'f') {
        return c - u'a' + 10;
    }
    return -1;
}

// Counts every control unit, NUL included, as a space, so tabs and line breaks around a
// reference's name are trimmed too.
bool IsSpace(char16_t c) {
    return c <= 32;
}

// The unit a letter behind a backslash stands for, or -1.
int EscapeLetter(char16_t c) {
    switch (c) {
    case u'n':
        return 10;
    case u'r':
        return 13;
    case u't':
        return 9;
    case u'v':
        return 11;
    case u'b':
        return 8;
    case u'a':
        return 7;
    case u'f':
        return 12;
    case u'?':
    case u'\\':
    case u'"':
    case u'\'':
        return c;
    default:
        return -1;
    }
}

// Appends the units of an ASCII text.
void AppendAscii(EWideString& out, const char* text) {
    while (*text != 0) {
        out += static_cast<char16_t>(*text++);
    }
}

} // namespace

KBXError DecodeBackslashEscapes(EWideString& text) {
    char16_t* s = text.GetBuffer();
    const std::uint32_t n = text.GetLength();
    if (s == nullptr) {
        return kbxErrorSuccess;
    }
    // Decoding only shortens the text, so it is rewritten in place.
    std::uint32_t o = 0;
    for (std::uint32_t i = 0; i < n;) {
        if (s[i] != u'\\') {
            s[o++] = s[i++];
            continue;
        }
        ++i;
        if (i >= n) {
            break; // a backslash at the very end is dropped
        }
        const char16_t c = s[i];
        // The first digit belongs to the number, so it is not skipped here. \101 runs through 1, 8
        // and 65; the largest value, \777, is 511.
        if (c >= u'0' && c <= u'7') {
            unsigned value = 0;
            for (int k = 0; k < 3 && i < n && s[i] >= u'0' && s[i] <= u'7'; ++k) {
                value = value * 8 + static_cast<unsigned>(s[i++] - u'0');
            }
            s[o++] = static_cast<char16_t>(value);
        } else if (c == u'x') {
            ++i;
            unsigned value = 0;
            for (int k = 0; k < 3 && i < n && HexValue(s[i]) >= 0; ++k) {
                value = value * 16 + static_cast<unsigned>(HexValue(s[i++]));
            }
            s[o++] = static_cast<char16_t>(value);
        } else {
            // Both units are consumed together, so in \\n the second backslash is output and the n
            // stays an ordinary letter.
            const int unit = EscapeLetter(c);
            s[o++] = unit >= 0 ? static_cast<char16_t>(unit) : c;
            ++i;
        }
    }
    (void)text.SetLength(o); // never longer than before: cannot fail
    return kbxErrorSuccess;
}

KBXError EncodeBackslashEscapes(EWideString& text) {
    static const char kHex[] = "0123456789ABCDEF";
    const char16_t* s = text.GetText();
    const std::uint32_t n = text.GetLength();
    EWideString out;
    for (std::uint32_t i = 0; i < n; ++i) {
        const char16_t c = s[i];
        if (c >= 32 && c != u'"' && c != u'\'' && c != u'\\') {
            out += c;
            continue;
        }
        out += u'\\';
        switch (c) {
        case 10:
            out += u'n';
            break;
        case 13:
            out += u'r';
            break;
        case 9:
            out += u't';
            break;
        case u'\\':
            out += u'\\';
            break;
        default:
            out += u'x';
            // The decoder takes up to three digits: unit 1 before an F is written as \x001F, which
            // reads back as 1 and F, while \x01F would read as 31.
            if (i + 1 < n && HexValue(s[i + 1]) >= 0) {
                out += u'0';
            }
            out += static_cast<char16_t>(kHex[c >> 4]);
            out += static_cast<char16_t>(kHex[c & 15]);
            break;
        }
    }
    // Each input unit adds at least one output unit, so a shorter result means that appends were
    // lost.
    if (out.GetLength() < n || out.GetBuffer() == nullptr) {
        return kbxErrorGeneral;
    }
    text = out;
    return kbxErrorSuccess;
}

KBXError DecodeEntities(EWideString& text) {
    char16_t* s = text.GetBuffer();
    const std::uint32_t n = text.GetLength();
    if (s == nullptr) {
        return kbxErrorSuccess;
    }
    struct Entity {
        const char16_t* name;
        std::uint32_t length;
        char16_t unit;
    };
    static const Entity kEntities[] = {
        {u"lt", 2, u'<'},  {u"gt", 2, u'>'},   {u"quot", 4, u'"'},
        {u"amp", 3, u'&'}, {u"nbsp", 4, u' '},
    };
    // The next ';' at or behind a position, and the end of the text before it
    // without trailing spaces, found once per ';' so that hostile runs of '&'
    // stay linear.
    std::uint32_t semicolon = 0;
    std::uint32_t contentEnd = 0;
    bool found = false;
    auto findSemicolon = [&](std::uint32_t from) {
        // The cached semicolon serves every start up to its own position. When none is left,
        // semicolon equals n and later calls return at once.
        if (found && semicolon >= from) {
            return;
        }
        semicolon = from;
        while (semicolon < n && s[semicolon] != u';') {
            ++semicolon;
        }
        found = true;
        contentEnd = semicolon;
        while (contentEnd > from && IsSpace(s[contentEnd - 1])) {
            --contentEnd;
        }
    };

    // References only shorten the text: the result is written over it. The
    // search runs on the original units (reads stay ahead of writes).
    std::uint32_t o = 0;
    for (std::uint32_t i = 0; i < n;) {
        if (s[i] != u'&') {
            s[o++] = s[i++];
            continue;
        }
        findSemicolon(i + 1);
        int unit = -1;
        if (semicolon < n) {
            std::uint32_t start = i + 1;
            while (start < semicolon && IsSpace(s[start])) {
                ++start;
            }
            // Trimming stops at the first unit behind the &, so contentEnd can lie before start.
            // In "& ;" it is 1 while start is 2; the clamp gives length 0 where the subtraction
            // below would wrap.
            const std::uint32_t end = contentEnd > start ? contentEnd : start;
            if (start < end && s[start] == u'#') {
                std::uint32_t value = 0;
                std::uint32_t p = start + 1;
                while (p < end && s[p] >= u'0' && s[p] <= u'9') {
                    // Overflow wraps at 32 bits, which leaves the low 16 bits right: 65601 gives
                    // 65.
                    value = value * 10 + static_cast<std::uint32_t>(s[p++] - u'0');
                }
                if (p > start + 1) {
                    unit = static_cast<char16_t>(value);
                }
            } else {
                for (const Entity& e : kEntities) {
                    if (end - start == e.length &&
                        std::char_traits<char16_t>::compare(s + start, e.name, e.length) == 0) {
                        unit = e.unit;
                        break;
                    }
                }
            }
        }
        if (unit < 0) {
            // Only the & is passed, so a later one can still use the same semicolon: "& &lt;"
            // becomes "& <".
            s[o++] = s[i++]; // the '&' stays; go on behind it
            continue;
        }
        s[o++] = static_cast<char16_t>(unit);
        i = semicolon + 1;
    }
    (void)text.SetLength(o);
    return kbxErrorSuccess;
}

KBXError EncodeEntities(EWideString& target, const EWideString& source, std::int32_t indent) {
    const char16_t* s = source.GetText();
    const std::uint32_t n = source.GetLength();
    EWideString out;
    // The comparison comes first so that n + 16 cannot wrap to a small size.
    if (n > UINT32_MAX - 16 || !out.ResizeStorage(n + 16)) {
        return kbxErrorGeneral;
    }
    for (std::uint32_t i = 0; i < n; ++i) {
        const char16_t c = s[i];
        switch (c) {
        case u'<':
            AppendAscii(out, "&lt;");
            continue;
        case u'>':
            AppendAscii(out, "&gt;");
            continue;
        case u'"':
            AppendAscii(out, "&quot;");
            continue;
        case u'&':
            AppendAscii(out, "&amp;");
            continue;
        case u' ':
            AppendAscii(out, "&nbsp;");
            continue;
        default:
            break;
        }
        if (c >= 32) {
            out += c;
            continue;
        }
        char number[8];
        unsigned v = c;
        int k = 0;
        do {
            number[k++] = static_cast<char>('0' + v % 10);
            v /= 10;
        } while (v != 0);
        AppendAscii(out, "&#");
        while (k > 0) {
            out += static_cast<char16_t>(number[--k]);
        }
        out += u';';
        // Control units of the source are written as references, so raw CR, LF and tabs in the
        // output come only from this layout. A negative indent turns it off.
        if (c == 10 && i + 1 < n && indent >= 0) {
            out += u'\r';
            out += u'\n';
            for (std::int32_t t = 0; t < indent; ++t) {
                out += u'\t';
            }
        }
    }
    // Assigned last, so source may be the same object as target.
    target = out;
    return kbxErrorSuccess;
}
