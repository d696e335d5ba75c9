// The text decoders on arbitrary bytes: the three byte encodings, then the
// backslash and entity decoders on the result, and the encoders back. The last
// byte picks the encoding (its low two bits; 3 must be refused).
#include "foundation/escapes.h"
#include "foundation/text_encoding.h"

#include <cstdint>
#include <cstdlib>

namespace {

void Check(bool condition) {
    if (!condition) {
        std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1 || size > 65536) {
        return 0;
    }
    const std::int32_t encoding = data[size - 1] & 3;
    const std::int32_t indent = static_cast<std::int32_t>((data[size - 1] >> 2) & 7) - 1;
    const EString bytes(reinterpret_cast<const char*>(data), static_cast<std::uint32_t>(size - 1));

    EWideString text;
    const KBXError decoded = DecodeText(text, bytes, encoding);
    if (encoding == 3) {
        Check(kbxErrorIsMessage(decoded));
        return 0;
    }
    Check(decoded == kbxErrorSuccess);
    Check(text.GetLength() <= bytes.GetLength());

    // Encoding and decoding again must give the same units (UTF-8 and the
    // backslash and entity forms are exact for any basic-plane text).
    EWideString escaped(text);
    Check(EncodeBackslashEscapes(escaped) == kbxErrorSuccess);
    Check(DecodeBackslashEscapes(escaped) == kbxErrorSuccess);
    Check(escaped.GetLength() == text.GetLength());

    EWideString entities;
    Check(EncodeEntities(entities, text, -1) == kbxErrorSuccess);
    Check(DecodeEntities(entities) == kbxErrorSuccess);
    Check(entities.GetLength() == text.GetLength());
    Check(EncodeEntities(entities, text, indent) == kbxErrorSuccess);

    EWideString raw(text);
    Check(DecodeBackslashEscapes(raw) == kbxErrorSuccess);
    Check(DecodeEntities(raw) == kbxErrorSuccess);

    EString out;
    Check(EncodeText(out, text, encoding) == kbxErrorSuccess);
    if (encoding == kbxEncodingUtf8) {
        EWideString again;
        Check(DecodeText(again, out, encoding) == kbxErrorSuccess);
        Check(again.GetLength() == text.GetLength());
        for (std::uint32_t i = 0; i < text.GetLength(); ++i) {
            Check(again.GetAt(i) == text.GetAt(i));
        }
    }
    return 0;
}
