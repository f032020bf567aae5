#pragma once
// The one pass behind every predict call: from the picture's pixels to the answer.

#include "files/filePath.hpp"

#include <opencv2/core.hpp>

#include <cstdint>
#include <functional>

// Where a call wants the scores of the pass; predict asks for none.
struct ScoresWanted {
    float* scores;
    std::int32_t capacity;
    std::int32_t* scoreCount;
};

// Under the session's lock: with a network loaded, gets the picture (8-bit, blue-green-red or
// grey) from readPicture, then stretches it, makes it grey, runs the network and answers as
// predict does. An empty picture answers -1 with nothing written.
std::int32_t classifyPicture(const std::function<cv::Mat()>& readPicture, const ScoresWanted* wanted);

// predictScores' own arguments, said before anything else is done, naming the call.
bool scoresArgumentsFit(const char* callName, const float* scores, std::int32_t capacity);

// The whole of predict and of predictScores, for 8-bit names and, on Windows, for UTF-16 ones.
template <class Char>
std::int32_t predictCall(const Char* imagePath) noexcept;
template <class Char>
std::int32_t predictScoresCall(const Char* imagePath, float* scores, std::int32_t capacity,
                               std::int32_t* scoreCount) noexcept;
