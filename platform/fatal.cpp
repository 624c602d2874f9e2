/*
 * Turns a FatalError into the German text shown before the program ends: a heading, the name of
 * the error's kind and, if there is one, the detail made readable. Because the detail may hold any
 * bytes, readable_text copies each well-formed UTF-8 sequence unchanged and passes each other byte
 * alone to a ByteDecoder such as windows_1252, falling back to Latin-1 and re-encoding as UTF-8,
 * so its result is valid UTF-8.
 */
#include "platform/fatal.h"

namespace nm {

namespace {

// The length of the well-formed UTF-8 sequence at the start of bytes, 0 if there is none.
std::size_t utf8_sequence(std::string_view bytes) {
    // Bytes are read as unsigned so the range tests hold for signed char too.
    const auto at = [&](std::size_t i) { return static_cast<unsigned char>(bytes[i]); };
    const unsigned char lead = at(0);
    if (lead < 0x80) return 1;
    std::size_t length = 0;
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    // 0xC0 and 0xC1 could only begin overlong two-byte forms, so they fall to the else branch like
    // continuation bytes and 0xF5 and above.
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        if (lead == 0xE0) low = 0xA0;   // no overlong forms
        if (lead == 0xED) high = 0x9F;  // no surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0) low = 0x90;
        if (lead == 0xF4) high = 0x8F;  // nothing above U+10FFFF
    } else {
        return 0;
    }
    // A sequence cut off by the end of the text yields 0, so its lead byte goes to the decoder.
    if (bytes.size() < length) return 0;
    // Only the second byte has the narrowed range: E0 80 80 fails because 0x80 is below 0xA0.
    if (at(1) < low || at(1) > high) return 0;
    for (std::size_t i = 2; i < length; ++i) {
        if (at(i) < 0x80 || at(i) > 0xBF) return 0;
    }
    return length;
}

void append_utf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        // For example U+00E9 gives C3 A9.
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

}  // namespace

char32_t windows_1252(unsigned char byte) {
    // 0x80-0x9F; zero where Windows-1252 defines nothing.
    static constexpr char16_t kHigh[32] = {
        0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
        0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
        0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};
    // A zero entry returns the byte itself, so undefined bytes become C1 control code points.
    if (byte >= 0x80 && byte <= 0x9F && kHigh[byte - 0x80] != 0) return kHigh[byte - 0x80];
    return byte;
}

std::string readable_text(std::string_view bytes, ByteDecoder other) {
    std::string out;
    out.reserve(bytes.size());
    while (!bytes.empty()) {
        const std::size_t length = utf8_sequence(bytes);
        if (length > 0) {
            out.append(bytes.substr(0, length));
            bytes.remove_prefix(length);
            continue;
        }
        // Only one byte is consumed here, so a valid sequence right after a stray byte is still
        // kept.
        char32_t c = other(static_cast<unsigned char>(bytes.front()));
        // A decoder that knows no character for the byte: Latin-1.
        if (c == 0 || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) {
            c = static_cast<unsigned char>(bytes.front());
        }
        append_utf8(out, c);
        bytes.remove_prefix(1);
    }
    return out;
}

const char* fatal_kind_name(FatalKind kind) {
    switch (kind) {
        case FatalKind::TypeMismatch:
            return "Typen unverträglich";
        case FatalKind::Overflow:
            return "Überlauf";
        case FatalKind::FloatingPoint:
            return "Gleitkommafehler";
        case FatalKind::Toolkit:
            return "Fehler der Fensteroberfläche";
    }
    return "Unbekannter Fehler";
}

std::string fatal_message_text(const FatalError& error, ByteDecoder other) {
    std::string text = "Laufzeitfehler: ";
    text += fatal_kind_name(error.kind());
    if (!error.detail().empty()) {
        text += "\n\n";
        text += readable_text(error.detail(), other);
    }
    text += "\n\nDas Programm wird beendet.";
    return text;
}

}  // namespace nm
