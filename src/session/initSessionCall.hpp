#pragma once

#include <cstdint>

// The whole of initSession, for 8-bit names and, on Windows, for UTF-16 ones.
template <class Char>
std::int32_t initSessionCall(const Char* prototxtPath, const Char* caffemodelPath) noexcept;
