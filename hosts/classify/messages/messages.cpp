/*
 * Writes diagnostics to stderr and makes paths fit to stand in them. sayLine escapes nothing
 * itself, so a path goes through shownPath before it is joined into a message.
 */
#include "messages/messages.hpp"

#include <cstdio>
#include <iostream>

void sayLine(std::string_view message)
{
    std::cerr << "classify: " + std::string(message) + '\n' << std::flush;
}

std::string shownPath(std::string_view path)
{
    std::string text;
    for (const char c : path) {
        const auto byte = static_cast<unsigned char>(c);
        if (c == '\\') {
            text += "\\\\";
        } else if (c == '\t') {
            text += "\\t";
        } else if (c == '\n') {
            text += "\\n";
        } else if (c == '\r') {
            text += "\\r";
        } else if (byte < 0x20 || byte == 0x7f) {
            char visible[8];
            std::snprintf(visible, sizeof visible, "\\x%02x", byte);
            text += visible;
        } else {
            // Bytes from 0x80 up pass unchanged, which keeps UTF-8 names readable.
            text += c;
        }
    }
    return text;
}
