#pragma once
// Turning arbitrary text and bytes into something that can stand inside an HTML page.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// Replaces the five characters that could end an element or an attribute value with entities.
std::string escapeHtml(std::string_view text);

// Standard base64 (RFC 4648) with padding, as data: URIs want it.
std::string base64(const std::vector<std::uint8_t>& bytes);
