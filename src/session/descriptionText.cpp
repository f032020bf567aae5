/*
 * Reads protocol buffers' text format into a tree of TextEntry by recursive descent.
 * readDescriptionText starts one Reader at depth 0; message() loops over field(), which takes a
 * name and then a scalar, a list or a nested message, the last by calling message() again one
 * level deeper. The methods share one position that only moves forward, so each starts where the
 * one before stopped. A TextProblem thrown at any depth unwinds the whole descent, and the line
 * reached by then goes into the reported problem.
 */
#include "session/descriptionText.hpp"

#include <cctype>
#include <stdexcept>

namespace {

// Raised inside the reader only; readDescriptionText turns it into DescriptionText::problem.
struct TextProblem : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// A text nested deeper than this is refused rather than read with a deep recursion; protocol
// buffers' own parser stops at 100 levels.
constexpr int deepestNesting = 100;

// isalnum is undefined for negative values, which a plain char may hold for bytes above 0x7F,
// hence the cast.
bool isNameCharacter(char c)
{
    return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '_';
}

// Gives -1 for anything but a hexadecimal digit, which is what ends the loop in hexNumber().
int hexDigitValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// The lead byte carries the highest bits and each later byte six more under 0x80. For 0x20AC the
// three-byte branch gives 0xE0 | 0x02, 0x80 | 0x02 and 0x80 | 0x2C, that is E2 82 AC.
void appendUtf8(std::string& out, unsigned long codePoint)
{
    if (codePoint > 0x10FFFF)
        throw TextProblem("a \\U escape beyond Unicode");
    if (codePoint < 0x80) {
        out += static_cast<char>(codePoint);
    } else if (codePoint < 0x800) {
        out += static_cast<char>(0xC0 | codePoint >> 6);
        out += static_cast<char>(0x80 | (codePoint & 0x3F));
    } else if (codePoint < 0x10000) {
        out += static_cast<char>(0xE0 | codePoint >> 12);
        out += static_cast<char>(0x80 | (codePoint >> 6 & 0x3F));
        out += static_cast<char>(0x80 | (codePoint & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | codePoint >> 18);
        out += static_cast<char>(0x80 | (codePoint >> 12 & 0x3F));
        out += static_cast<char>(0x80 | (codePoint >> 6 & 0x3F));
        out += static_cast<char>(0x80 | (codePoint & 0x3F));
    }
}

// Holds a view of the text, not a copy, so the text must outlive the reader. peek() checks no
// bounds: callers test atEnd() first.
class Reader {
public:
    explicit Reader(std::string_view text) : text_(text) {}

    // Reads fields up to the closing character and consumes it; the caller has already consumed
    // the opening one. A closing of '\0' marks the outermost level, where the end of the text is a
    // normal end and not a problem.
    std::vector<TextEntry> message(char closing, int depth)
    {
        // The outermost level is depth 0, so 100 nested messages pass and the 101st is refused.
        if (depth > deepestNesting)
            throw TextProblem("messages nested more than " + std::to_string(deepestNesting) + " deep");
        std::vector<TextEntry> entries;
        for (;;) {
            skipSpaceAndComments();
            if (atEnd()) {
                if (closing != '\0')
                    throw TextProblem(std::string("the text ends before a '") + closing + "'");
                return entries;
            }
            if (peek() == closing) {
                ++pos_;
                return entries;
            }
            field(entries, depth);
        }
    }

    std::string where() const { return "line " + std::to_string(line_); }

private:
    // Appends what one field yields: one entry for a scalar or a message, one per element for a
    // list, none for an empty list.
    void field(std::vector<TextEntry>& entries, int depth)
    {
        TextEntry entry;
        entry.name = name();
        skipSpaceAndComments();
        // Remembered rather than demanded at once, because a message may follow its name without a
        // colon while a scalar or a list may not.
        const bool hadColon = consume(':');
        skipSpaceAndComments();
        if (consume('{') || consume('<')) {
            entry.isMessage = true;
            // The character just consumed tells which bracket opened the message, so that '{' must
            // close with '}' and '<' with '>'.
            entry.entries = message(text_[pos_ - 1] == '{' ? '}' : '>', depth + 1);
            entries.push_back(std::move(entry));
        } else if (!hadColon) {
            throw TextProblem("no ':' or message after \"" + entry.name + "\"");
        } else if (consume('[')) {
            list(entry, entries, depth);
        } else {
            entry.value = scalar();
            entries.push_back(std::move(entry));
        }
        skipSpaceAndComments();
        // At most one separator is taken; a second would be met as the start of a field and fail
        // in name().
        if (!consume(','))
            consume(';');
    }

    // name: [a, b] is name: a name: b; messages may be listed too.
    void list(const TextEntry& named, std::vector<TextEntry>& entries, int depth)
    {
        skipSpaceAndComments();
        // Tested before the loop only, so [] is accepted but [1,] fails: after a ',' scalar()
        // finds no value.
        if (consume(']'))
            return;
        for (;;) {
            TextEntry element;
            element.name = named.name;
            skipSpaceAndComments();
            if (consume('{') || consume('<')) {
                element.isMessage = true;
                element.entries = message(text_[pos_ - 1] == '{' ? '}' : '>', depth + 1);
            } else {
                element.value = scalar();
            }
            entries.push_back(std::move(element));
            skipSpaceAndComments();
            if (consume(']'))
                return;
            if (!consume(','))
                throw TextProblem("no ',' or ']' in the list of \"" + named.name + "\"");
        }
    }

    std::string name()
    {
        if (atEnd() || !isNameCharacter(peek()) || std::isdigit(static_cast<unsigned char>(peek())) != 0)
            throw TextProblem("no field name");
        return word();
    }

    // A number or an enumeration's name as written ("-" joined to what follows), or the
    // strings that follow, joined.
    std::string scalar()
    {
        if (!atEnd() && (peek() == '"' || peek() == '\'')) {
            std::string joined;
            do {
                joined += quoted();
                skipSpaceAndComments();
            } while (!atEnd() && (peek() == '"' || peek() == '\''));
            return joined;
        }
        // The sign is kept apart so that blanks after it drop out: "- 5" gives "-5".
        std::string sign;
        if (consume('-')) {
            sign = "-";
            skipSpaceAndComments();
        }
        if (atEnd() || !(isNameCharacter(peek()) || peek() == '.'))
            throw TextProblem("no value");
        return sign + word();
    }

    // Letters, digits, '_' and '.', with the sign of an exponent (1e-5).
    std::string word()
    {
        const std::size_t start = pos_;
        while (!atEnd()) {
            const char c = peek();
            // A sign belongs to the word only right after the e of a number, so 1e-5 is one word.
            // Hexadecimal is left out because e is a digit there: 0x1e-5 ends at 0x1e.
            const bool exponentSign = (c == '+' || c == '-') && pos_ > start &&
                                      (text_[pos_ - 1] == 'e' || text_[pos_ - 1] == 'E') &&
                                      std::isdigit(static_cast<unsigned char>(text_[start])) != 0 &&
                                      text_.substr(start, 2) != "0x" && text_.substr(start, 2) != "0X";
            if (!isNameCharacter(c) && c != '.' && !exponentSign)
                break;
            ++pos_;
        }
        return std::string(text_.substr(start, pos_ - start));
    }

    // The caller has already seen the opening quote, so it is taken unchecked. Only the same kind
    // of quote closes the string; the other kind is ordinary text.
    std::string quoted()
    {
        const char quote = text_[pos_++];
        std::string value;
        for (;;) {
            // Refusing a raw line break also keeps line_ right, as only skipSpaceAndComments()
            // counts lines.
            if (atEnd() || peek() == '\n')
                throw TextProblem("a string that is not closed");
            const char c = text_[pos_++];
            if (c == quote)
                return value;
            if (c == '\\')
                escape(value);
            else
                value += c;
        }
    }

    void escape(std::string& value)
    {
        if (atEnd())
            throw TextProblem("a string that is not closed");
        const char c = text_[pos_++];
        switch (c) {
        case 'a': value += '\a'; return;
        case 'b': value += '\b'; return;
        case 'f': value += '\f'; return;
        case 'n': value += '\n'; return;
        case 'r': value += '\r'; return;
        case 't': value += '\t'; return;
        case 'v': value += '\v'; return;
        case '\\': case '\'': case '"': case '?': value += c; return;
        // One or two digits are taken: \x414 is 'A' followed by the character 4.
        case 'x': case 'X': value += static_cast<char>(hexNumber(2, 1)); return;
        case 'u': appendUtf8(value, hexNumber(4, 4)); return;
        case 'U': appendUtf8(value, hexNumber(8, 8)); return;
        default:
            // Up to three octal digits: \101 goes through 1 and 8 to 65, which is 'A'; in \18 the
            // 8 is ordinary text.
            if (c >= '0' && c <= '7') {
                unsigned octal = static_cast<unsigned>(c - '0');
                for (int digit = 1; digit < 3 && !atEnd() && peek() >= '0' && peek() <= '7'; ++digit)
                    octal = octal * 8 + static_cast<unsigned>(text_[pos_++] - '0');
                value += static_cast<char>(octal);
                return;
            }
            throw TextProblem(std::string("the unknown escape \\") + c);
        }
    }

    // Eight digits, the longest asked for, need 32 bits, which unsigned long has on every
    // platform.
    unsigned long hexNumber(int most, int least)
    {
        unsigned long number = 0;
        int digits = 0;
        while (digits < most && !atEnd() && hexDigitValue(peek()) >= 0) {
            number = number * 16 + static_cast<unsigned long>(hexDigitValue(text_[pos_++]));
            ++digits;
        }
        if (digits < least)
            throw TextProblem("an escape with too few hexadecimal digits");
        return number;
    }

    void skipSpaceAndComments()
    {
        while (!atEnd()) {
            const char c = peek();
            if (c == '#') {
                // Stops before the line break, so that the next turn of the outer loop counts it.
                while (!atEnd() && peek() != '\n')
                    ++pos_;
            } else if (std::isspace(static_cast<unsigned char>(c)) != 0) {
                if (c == '\n')
                    ++line_;
                ++pos_;
            } else {
                return;
            }
        }
    }

    // Moves on only on a match, so callers can try one character after another from the same
    // position.
    bool consume(char c)
    {
        if (atEnd() || peek() != c)
            return false;
        ++pos_;
        return true;
    }

    bool atEnd() const { return pos_ >= text_.size(); }
    char peek() const { return text_[pos_]; }

    std::string_view text_;
    std::size_t pos_ = 0;
    int line_ = 1;
};

}  // namespace

DescriptionText readDescriptionText(std::string_view text)
{
    // Declared outside the try, so that the handler can still ask it for the line.
    Reader reader(text);
    try {
        return {reader.message('\0', 0), ""};
    } catch (const TextProblem& problem) {
        // The entries read before the problem are dropped, so a caller never sees half a tree.
        return {{}, std::string(problem.what()) + " at " + reader.where()};
    }
}
