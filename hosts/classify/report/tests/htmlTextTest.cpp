#include "report/page/htmlText.hpp"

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
        // A right-to-left override shows "3-\u202egnp.exe" as "3-exe.png"; an isolate's end
        // would close the <bdi> around a name.
        {"3-\xe2\x80\xaegnp.exe", "3-\\u202egnp.exe"},
        {"\xe2\x80\xaa\xe2\x80\xab\xe2\x80\xac\xe2\x80\xad", "\\u202a\\u202b\\u202c\\u202d"},
        {"\xe2\x81\xa6\xe2\x81\xa7\xe2\x81\xa8\xe2\x81\xa9", "\\u2066\\u2067\\u2068\\u2069"},
        // Right-to-left letters, the marks and the neighbours of the controls stay as they are.
        {"\xd7\xa9\xd7\x9c\xd7\x95\xd7\x9d \xe2\x80\x8f\xe2\x80\xa9\xe2\x80\xaf\xe2\x81\xa5\xe2\x81\xaa",
         "\xd7\xa9\xd7\x9c\xd7\x95\xd7\x9d \xe2\x80\x8f\xe2\x80\xa9\xe2\x80\xaf\xe2\x81\xa5\xe2\x81\xaa"},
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
