#pragma once
// The Caffe text format (protocol buffers' text format) read into a tree of named entries, so
// that the layers' parameters can be looked at before OpenCV builds a layer from them.

#include <string>
#include <string_view>
#include <vector>

// One field: a scalar (value holds its text; a string's escapes decoded, adjacent strings
// joined; a list gives one entry per element) or a message (entries holds its fields).
struct TextEntry {
    std::string name;
    std::string value;
    bool isMessage = false;
    std::vector<TextEntry> entries;
};

struct DescriptionText {
    std::vector<TextEntry> entries;
    std::string problem;  // "" when the whole text was read; otherwise what stopped it, and where
};

// Reads the text as protocol buffers' parser reads it: comments, both brace forms, optional
// colons before messages, separators, strings in either quote with every escape, lists of
// scalars. Field names are not checked against any schema.
DescriptionText readDescriptionText(std::string_view text);
