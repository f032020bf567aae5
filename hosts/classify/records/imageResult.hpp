#pragma once
// What a run learns about one image: the plain record that the output, the scores and any report
// are made from.

#include <charconv>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct ClassScore {
    int classIndex;
    float score;  // the network's own value for the class
};

struct ImageResult {
    std::string path;
    int answer = -1;               // class index, -1 when not classified
    std::vector<ClassScore> best;  // the answer first, then the next best classes asked for
    std::optional<int> truth;      // class index, when known
    std::string thumbnailPng = {}; // made with the answer when a report is wanted; empty for none
};

// The words a result line has in place of a class.
inline constexpr std::string_view notClassifiedWord = "error";
inline constexpr std::string_view notSureWord = "unsure";

// No --min-score: every classified image counts as answered.
inline constexpr float anyScore = -std::numeric_limits<float>::infinity();

// Classified with a winning score of at least minScore.
inline bool isAnswered(const ImageResult& result, float minScore)
{
    return result.answer >= 0 && !result.best.empty() && result.best.front().score >= minScore;
}

// The shortest text that reads back as the same float ("0.9993", "1", "3.5e-07", "-inf").
inline std::string scoreText(float score)
{
    char text[32];
    const auto written = std::to_chars(text, text + sizeof text, score);
    return std::string(text, written.ptr);
}
