#include "report/page/htmlText.hpp"

#include <cstdio>

namespace {

// The length of the well-formed UTF-8 sequence that starts text (no overlong form, no
// surrogate, nothing past U+10FFFF), or 0 when it is none.
std::size_t utf8SequenceLength(std::string_view text)
{
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(0);
    if (lead < 0x80)
        return 1;
    std::size_t length = 0;
    unsigned char low = 0x80, high = 0xbf;  // the range of the second byte
    if (lead >= 0xc2 && lead <= 0xdf) {
        length = 2;
    } else if (lead >= 0xe0 && lead <= 0xef) {
        length = 3;
        low = lead == 0xe0 ? 0xa0 : 0x80;
        high = lead == 0xed ? 0x9f : 0xbf;
    } else if (lead >= 0xf0 && lead <= 0xf4) {
        length = 4;
        low = lead == 0xf0 ? 0x90 : 0x80;
        high = lead == 0xf4 ? 0x8f : 0xbf;
    } else {
        return 0;
    }
    if (text.size() < length || byte(1) < low || byte(1) > high)
        return 0;
    for (std::size_t i = 2; i < length; ++i)
        if (byte(i) < 0x80 || byte(i) > 0xbf)
            return 0;
    return length;
}

// Shown as \xff, as ls -b would: a byte that is no character, or a control one.
std::string visibleByte(unsigned char byte)
{
    char text[8];
    std::snprintf(text, sizeof text, "\\x%02x", byte);
    return text;
}

// The embeddings, overrides and isolates of Unicode's bidirectional algorithm (U+202A to U+202E,
// U+2066 to U+2069), all three bytes long: one could show a name ending ".exe" as ending ".png",
// or close the <bdi> around it.
bool isDirectionalFormatting(std::string_view sequence)
{
    if (sequence.size() != 3 || sequence[0] != '\xe2')
        return false;
    const auto second = static_cast<unsigned char>(sequence[1]);
    const auto third = static_cast<unsigned char>(sequence[2]);
    return (second == 0x80 && third >= 0xaa && third <= 0xae) ||
           (second == 0x81 && third >= 0xa6 && third <= 0xa9);
}

// Shown as \u202e.
std::string visibleCodePoint(std::string_view sequence)
{
    const unsigned codePoint = (static_cast<unsigned char>(sequence[0]) & 0x0fu) << 12 |
                               (static_cast<unsigned char>(sequence[1]) & 0x3fu) << 6 |
                               (static_cast<unsigned char>(sequence[2]) & 0x3fu);
    char text[8];
    std::snprintf(text, sizeof text, "\\u%04x", codePoint);
    return text;
}

}  // namespace

std::string escapeHtml(std::string_view text)
{
    std::string escaped;
    escaped.reserve(text.size());
    while (!text.empty()) {
        const char c = text.front();
        const std::size_t length = utf8SequenceLength(text);
        const bool control = (static_cast<unsigned char>(c) < 0x20 && c != '\t' && c != '\n') || c == 0x7f;
        if (length == 0 || control) {
            escaped += visibleByte(static_cast<unsigned char>(c));
            text.remove_prefix(1);
            continue;
        }
        if (isDirectionalFormatting(text.substr(0, length))) {
            escaped += visibleCodePoint(text.substr(0, length));
            text.remove_prefix(length);
            continue;
        }
        switch (c) {
        case '&': escaped += "&amp;"; break;
        case '<': escaped += "&lt;"; break;
        case '>': escaped += "&gt;"; break;
        case '"': escaped += "&quot;"; break;
        case '\'': escaped += "&#39;"; break;
        default: escaped.append(text.substr(0, length));
        }
        text.remove_prefix(length);
    }
    return escaped;
}

std::string isolatedHtml(std::string_view text)
{
    return "<bdi>" + escapeHtml(text) + "</bdi>";
}

std::string base64(const std::vector<std::uint8_t>& bytes)
{
    static constexpr char alphabet[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string encoded;
    encoded.reserve((bytes.size() + 2) / 3 * 4);
    for (std::size_t i = 0; i < bytes.size(); i += 3) {
        const std::size_t left = bytes.size() - i;
        const std::uint32_t group = std::uint32_t(bytes[i]) << 16 |
                                    (left > 1 ? std::uint32_t(bytes[i + 1]) << 8 : 0) |
                                    (left > 2 ? std::uint32_t(bytes[i + 2]) : 0);
        encoded += alphabet[group >> 18 & 63];
        encoded += alphabet[group >> 12 & 63];
        encoded += left > 1 ? alphabet[group >> 6 & 63] : '=';
        encoded += left > 2 ? alphabet[group & 63] : '=';
    }
    return encoded;
}
