#pragma once
// The line that splits one fuzz input into a network description and its weights file.

#include <string_view>

inline constexpr std::string_view weightsMarker = "\n#caffemodel\n";
