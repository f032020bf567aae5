#include "report/htmlText.hpp"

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
