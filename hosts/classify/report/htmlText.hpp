#pragma once
// Turning arbitrary text and bytes into something that can stand inside an HTML page.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// Replaces the five characters that could end an element or an attribute value with entities,
// and shows each byte that is not part of well-formed UTF-8, and each control character but tab
// and newline, as \xNN: a page declared UTF-8 stays valid whatever bytes a file name holds.
std::string escapeHtml(std::string_view text);

// Standard base64 (RFC 4648) with padding, as data: URIs want it.
std::string base64(const std::vector<std::uint8_t>& bytes);
