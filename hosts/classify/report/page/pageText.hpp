#pragma once
// The words and numbers that the page's sections share.

#include "report/htmlReport.hpp"

#include <cstddef>
#include <string>

// The class's label, or its index; for an attribute, once escaped.
std::string classText(int index, const ReportFacts& facts);
// The same as the content of an element.
std::string className(int index, const ReportFacts& facts);

// value as printf's format writes it.
std::string formatted(const char* format, double value);
// "12.5 %", or a dash when whole is 0.
std::string percent(std::size_t part, std::size_t whole);

// The id of the gallery's cell of images of class truth answered as answer.
std::string cellAnchor(int truth, int answer);

// The score of the answer; anyScore when there is none.
float winningScore(const ImageResult& result);
