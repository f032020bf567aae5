#include "htmlText.hpp"

#include <gtest/gtest.h>

#include <utility>

TEST(EscapeHtml, TurnsEveryMarkupCharacterIntoAnEntity)
{
    const std::pair<std::string, std::string> cases[] = {
        {"", ""},
        {"7-0042.png", "7-0042.png"},
        {"3<b>&\"x'.png", "3&lt;b&gt;&amp;&quot;x&#39;.png"},
        {"&amp;", "&amp;amp;"},
        {"caf\xc3\xa9 \t/", "caf\xc3\xa9 \t/"},
    };
    for (const auto& [text, escaped] : cases)
        EXPECT_EQ(escapeHtml(text), escaped) << text;
}

TEST(EscapeHtml, ShowsBytesThatAreNoCharacterAndKeepsEveryCharacter)
{
    const std::pair<std::string, std::string> cases[] = {
        {"\xff-x.png", "\\xff-x.png"},
        {"a\xc3", "a\\xc3"},                          // cut short at the end
        {"\xc3(\xa9", "\\xc3(\\xa9"},                  // a lead without its follower, a lone follower
        {"\xc0\xaf", "\\xc0\\xaf"},                    // an overlong '/'
        {"\xed\xa0\x80", "\\xed\\xa0\\x80"},            // a surrogate
        {"\xf4\x90\x80\x80", "\\xf4\\x90\\x80\\x80"},    // past U+10FFFF
        {"\xe2\x82\xac \xf0\x9f\x98\x80 \xf4\x8f\xbf\xbf", "\xe2\x82\xac \xf0\x9f\x98\x80 \xf4\x8f\xbf\xbf"},
        {"\xe2\x82<", "\\xe2\\x82&lt;"},
        {std::string("a\0b\x1b\x7f\r\n", 7), "a\\x00b\\x1b\\x7f\\x0d\n"},
    };
    for (const auto& [text, escaped] : cases)
        EXPECT_EQ(escapeHtml(text), escaped) << text;
}

TEST(Base64, EncodesTheStandardVectorsWithPadding)
{
    const std::pair<std::string, std::string> cases[] = {
        {"", ""},           {"f", "Zg=="},         {"fo", "Zm8="},
        {"foo", "Zm9v"},    {"foob", "Zm9vYg=="},  {"fooba", "Zm9vYmE="},
        {"foobar", "Zm9vYmFy"},
        {std::string("\xff\xfe\x00\x01", 4), "//4AAQ=="},
    };
    for (const auto& [text, encoded] : cases)
        EXPECT_EQ(base64(std::vector<std::uint8_t>(text.begin(), text.end())), encoded) << text;
}
