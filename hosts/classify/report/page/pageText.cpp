/*
 * Turns classes, numbers and scores into the text that the page's sections share. A class without
 * a label appears as its index.
 */
#include "report/page/pageText.hpp"

#include "report/page/htmlText.hpp"

#include <cstdio>

namespace {

bool hasLabel(int index, const ReportFacts& facts)
{
    return index >= 0 && std::size_t(index) < facts.labels.size();
}

}  // namespace

std::string classText(int index, const ReportFacts& facts)
{
    return hasLabel(index, facts) ? facts.labels[std::size_t(index)] : std::to_string(index);
}

std::string className(int index, const ReportFacts& facts)
{
    return hasLabel(index, facts) ? isolatedHtml(classText(index, facts)) : std::to_string(index);
}

std::string formatted(const char* format, double value)
{
    char text[64];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

std::string percent(std::size_t part, std::size_t whole)
{
    // The result is markup, with entities for the dash and the narrow space, so it must not be
    // escaped again. 1 of 8 gives 12.5; testing whole first avoids dividing by zero.
    return whole == 0 ? "&#8212;" : formatted("%.1f&#8239;%%", 100.0 * double(part) / double(whole));
}

std::string cellAnchor(int truth, int answer)
{
    return "t" + std::to_string(truth) + "-a" + std::to_string(answer);
}

float winningScore(const ImageResult& result)
{
    return result.best.empty() ? anyScore : result.best.front().score;
}
