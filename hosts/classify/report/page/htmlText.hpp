#pragma once
// Turning arbitrary text and bytes into something that can stand inside an HTML page.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// Replaces the five characters that could end an element or an attribute value with entities,
// and shows each byte that is not part of well-formed UTF-8, and each control character but tab
// and newline, as \xNN: a page declared UTF-8 stays valid whatever bytes a file name holds. The
// characters that set the direction of the text around them (U+202A to U+202E, U+2066 to
// U+2069) are shown as \u202e: they could make a name read as another.
std::string escapeHtml(std::string_view text);

// A name (a path, a label) as the content of an element: escaped, and inside a <bdi>, so that
// right-to-left letters in it do not reorder the text beside it.
std::string isolatedHtml(std::string_view text);

// Standard base64 (RFC 4648) with padding, as data: URIs want it.
std::string base64(const std::vector<std::uint8_t>& bytes);
