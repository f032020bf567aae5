#pragma once
// The lines of the text files and the standard input that classify reads, taken the same way
// whatever wrote them: a UTF-8 byte-order mark at the start and a carriage return at the end of
// a line (Windows editors write both) are not part of any line.

#include <string>
#include <string_view>
#include <vector>

// Every line of text, blank ones included, so that a line's position is its number less one. A
// last line without a newline counts; the newline that ends the text starts no further line.
std::vector<std::string> splitLines(std::string_view text);

// The lines of a file; what names the file's role in the message of the SetupError thrown when
// it cannot be read ("cannot read the <what> file <file>").
std::vector<std::string> readTextFile(const std::string& file, const std::string& what);
