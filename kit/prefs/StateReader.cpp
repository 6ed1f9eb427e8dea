/*
 * Turns a saved state, either a binary block or plain XML text, into a ValueTree, and returns an
 * invalid tree for anything outside a small, strict subset of XML. The text passes a size and
 * UTF-8 check, then Parser lists its elements flat in document order, and readStateText decides
 * which of them to keep before it builds the tree. Syntax, depth and attribute violations refuse
 * the whole text, while surplus unknown elements are merely left out.
 */
#include "kit/prefs/StateReader.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <string>
#include <unordered_map>
#include <vector>

namespace family
{
namespace
{
// Compared as a little-endian integer, so the block starts with the bytes 56 43 32 21.
constexpr uint32_t magicXmlNumber = 0x21324356;

// Every character must be a valid UTF-8 sequence (shortest form, no surrogates, at most U+10FFFF)
// and a character XML allows.
bool isValidXmlUtf8 (std::string_view text)
{
    const auto* bytes = reinterpret_cast<const unsigned char*> (text.data());
    const auto size = text.size();
    size_t i = 0;
    while (i < size)
    {
        const unsigned char lead = bytes[i];
        if (lead < 0x80)
        {
            if (lead < 0x20 && lead != '\t' && lead != '\n' && lead != '\r')
                return false;
            ++i;
            continue;
        }

        // lowest is the smallest code that needs this many bytes; anything below it was written
        // longer than necessary, such as E0 80 80 for 0. For C3 A9, code starts as 3 and becomes 3
        // * 64 + 0x29 = 0xE9.
        size_t length = 0;
        uint32_t code = 0;
        uint32_t lowest = 0;
        if (lead >= 0xc2 && lead <= 0xdf)
        {
            length = 2;
            code = lead & 0x1fu;
            lowest = 0x80;
        }
        else if (lead >= 0xe0 && lead <= 0xef)
        {
            length = 3;
            code = lead & 0x0fu;
            lowest = 0x800;
        }
        else if (lead >= 0xf0 && lead <= 0xf4)
        {
            length = 4;
            code = lead & 0x07u;
            lowest = 0x10000;
        }
        else
        {
            // 80 to C1 cannot start a shortest form, and F5 upward would lie past U+10FFFF.
            return false;
        }

        if (size - i < length)
            return false;

        for (size_t k = 1; k < length; ++k)
        {
            const unsigned char next = bytes[i + k];
            if ((next & 0xc0u) != 0x80u)
                return false;
            code = (code << 6) | (next & 0x3fu);
        }

        if (code < lowest || code > 0x10ffff || (code >= 0xd800 && code <= 0xdfff) || code == 0xfffe || code == 0xffff)
            return false;

        i += length;
    }
    return true;
}

// The same set that isValidXmlUtf8 lets through, tested separately because a numeric reference can
// spell out a character that never appears in the raw bytes.
bool isXmlChar (uint32_t code)
{
    return code == 0x9 || code == 0xa || code == 0xd || (code >= 0x20 && code <= 0xd7ff) ||
           (code >= 0xe000 && code <= 0xfffd) || (code >= 0x10000 && code <= 0x10ffff);
}

// Expects a code that isXmlChar has accepted. 0x20AC takes three bytes: E2, 82, AC.
void appendUtf8 (std::string& out, uint32_t code)
{
    if (code < 0x80)
    {
        out += static_cast<char> (code);
    }
    else if (code < 0x800)
    {
        out += static_cast<char> (0xc0 | (code >> 6));
        out += static_cast<char> (0x80 | (code & 0x3f));
    }
    else if (code < 0x10000)
    {
        out += static_cast<char> (0xe0 | (code >> 12));
        out += static_cast<char> (0x80 | ((code >> 6) & 0x3f));
        out += static_cast<char> (0x80 | (code & 0x3f));
    }
    else
    {
        out += static_cast<char> (0xf0 | (code >> 18));
        out += static_cast<char> (0x80 | ((code >> 12) & 0x3f));
        out += static_cast<char> (0x80 | ((code >> 6) & 0x3f));
        out += static_cast<char> (0x80 | (code & 0x3f));
    }
}

bool isSpace (char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// Names are ASCII only; a letter outside ASCII may stand in a value but fails in a name.
bool isNameStart (char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || c == ':';
}

bool isNameChar (char c)
{
    return isNameStart (c) || (c >= '0' && c <= '9') || c == '-' || c == '.';
}

bool equalsIgnoringAsciiCase (std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
    {
        auto lower = [] (char c) { return c >= 'A' && c <= 'Z' ? static_cast<char> (c - 'A' + 'a') : c; };
        if (lower (a[i]) != lower (b[i]))
            return false;
    }
    return true;
}

struct Attribute
{
    // A view into the parsed text, which must outlive the elements. The value is a copy because
    // references in it are decoded.
    std::string_view name;
    std::string value;
};

struct Element
{
    std::string_view name;
    std::vector<Attribute> attributes;
    size_t parent = 0; // the root is its own parent
    int depth = 1;
};

// A one-pass parser over validated UTF-8 text; every loop moves forward, so the work is linear.
class Parser
{
public:
    // Keeps a view of the text and a reference to the limits, so both must outlive the parser.
    Parser (std::string_view textToRead, const StateLimits& limitsToUse)
        : text (textToRead)
        , limits (limitsToUse)
    {
    }

    // Fills elements in document order (parents before their children); false for invalid text.
    bool parse (std::vector<Element>& elements)
    {
        skipSpace();
        if (startsWith ("<?xml") && pos + 5 < text.size() && (isSpace (text[pos + 5]) || text[pos + 5] == '?'))
        {
            // The declaration is skipped without looking at what it says; the text has to be UTF-8
            // whatever encoding it names.
            const auto end = text.find ("?>", pos);
            if (end == std::string_view::npos)
                return false;
            pos = end + 2;
            skipSpace();
        }

        // Indices of the elements still open, outermost first. This stack replaces recursion, so
        // nesting does not use up the call stack. For a root a holding an empty b, a gets index 0
        // and is pushed, b gets index 1, parent 0 and depth 2, and the end tag of a empties the
        // stack and ends the loop.
        std::vector<size_t> open;
        do
        {
            if (startsWith ("</"))
            {
                if (open.empty() || ! readEndTag (elements[open.back()].name))
                    return false;
                open.pop_back();
            }
            else
            {
                const auto depth = static_cast<int> (open.size()) + 1;
                if (! elements.empty() && open.empty())
                    return false; // a second root
                if (depth > limits.maxDepth)
                    return false;

                Element element;
                element.parent = open.empty() ? 0 : open.back();
                element.depth = depth;
                bool selfClosing = false;
                if (! readStartTag (element, selfClosing))
                    return false;
                elements.push_back (std::move (element));
                if (! selfClosing)
                    open.push_back (elements.size() - 1);
            }
            // Only white space may stand between tags; other text fails at the next readStartTag,
            // which wants a '<'.
            skipSpace();
        } while (! open.empty());

        // Anything but white space after the root, even a comment, makes the text invalid.
        return pos == text.size();
    }

private:
    // substr throws when pos is beyond the end, so pos may reach text.size() but must not pass it.
    // Code that moves pos has to check first that the characters are there.
    bool startsWith (std::string_view s) const { return text.substr (pos, s.size()) == s; }

    bool atEnd() const { return pos >= text.size(); }

    void skipSpace()
    {
        while (! atEnd() && isSpace (text[pos]))
            ++pos;
    }

    bool readName (std::string_view& name)
    {
        const auto start = pos;
        if (atEnd() || ! isNameStart (text[pos]))
            return false;
        while (! atEnd() && isNameChar (text[pos]))
            ++pos;
        name = text.substr (start, pos - start);
        return true;
    }

    bool readStartTag (Element& element, bool& selfClosing)
    {
        if (atEnd() || text[pos] != '<')
            return false;
        ++pos;
        if (! readName (element.name))
            return false; // also comments, CDATA, DOCTYPE and processing instructions

        for (;;)
        {
            // Shows below whether any space was passed: in a="1"b="2" pos has not moved when b is
            // reached, and the tag is refused.
            const auto before = pos;
            skipSpace();
            if (startsWith ("/>"))
            {
                pos += 2;
                selfClosing = true;
                return true;
            }
            if (startsWith (">"))
            {
                ++pos;
                selfClosing = false;
                return true;
            }
            if (pos == before) // attributes are separated by white space
                return false;

            Attribute attribute;
            if (! readName (attribute.name))
                return false;
            skipSpace();
            if (atEnd() || text[pos] != '=')
                return false;
            ++pos;
            skipSpace();
            if (! readValue (attribute.value))
                return false;

            // A repeated name is refused rather than settled by order. The scan stays short
            // because maxAttributes bounds the list.
            for (const auto& other : element.attributes)
                if (other.name == attribute.name)
                    return false;
            if (static_cast<int> (element.attributes.size()) >= limits.maxAttributes)
                return false;
            element.attributes.push_back (std::move (attribute));
        }
    }

    // The caller has already seen the two characters skipped here. The name must match the open
    // element's exactly, case included.
    bool readEndTag (std::string_view openName)
    {
        pos += 2;
        std::string_view name;
        if (! readName (name) || name != openName)
            return false;
        skipSpace();
        if (atEnd() || text[pos] != '>')
            return false;
        ++pos;
        return true;
    }

    // Appends the decoded text to value and leaves pos after the closing quote. The other kind of
    // quote, tabs and line breaks are kept as they stand. Copying byte by byte cannot mistake part
    // of a multi-byte character for a quote, as all its bytes are 0x80 or above.
    bool readValue (std::string& value)
    {
        if (atEnd() || (text[pos] != '"' && text[pos] != '\''))
            return false;
        const char quote = text[pos++];
        for (;;)
        {
            if (atEnd())
                return false;
            const char c = text[pos];
            if (c == quote)
            {
                ++pos;
                return true;
            }
            if (c == '<')
                return false;
            if (c == '&')
            {
                if (! readReference (value))
                    return false;
                continue;
            }
            value += c;
            ++pos;
        }
    }

    bool readReference (std::string& value)
    {
        ++pos; // '&'
        static constexpr std::array<std::pair<std::string_view, char>, 5> named {
            { { "amp;", '&' }, { "lt;", '<' }, { "gt;", '>' }, { "quot;", '"' }, { "apos;", '\'' } }
        };
        // The names include their semicolon, so a longer word that merely starts with amp does not
        // match.
        for (const auto& [name, c] : named)
        {
            if (startsWith (name))
            {
                pos += name.size();
                value += c;
                return true;
            }
        }

        if (atEnd() || text[pos] != '#')
            return false;
        ++pos;
        const bool hex = ! atEnd() && text[pos] == 'x';
        if (hex)
            ++pos;

        uint32_t code = 0;
        int digits = 0;
        for (; ! atEnd() && text[pos] != ';'; ++pos, ++digits)
        {
            const char c = text[pos];
            uint32_t digit = 0;
            if (c >= '0' && c <= '9')
                digit = static_cast<uint32_t> (c - '0');
            else if (hex && c >= 'a' && c <= 'f')
                digit = static_cast<uint32_t> (c - 'a' + 10);
            else if (hex && c >= 'A' && c <= 'F')
                digit = static_cast<uint32_t> (c - 'A' + 10);
            else
                return false;

            // For x41 code is 4, then 4 * 16 + 1 = 65, the letter A. Testing the limit after each
            // digit keeps code so small that the next step cannot overflow 32 bits.
            code = code * (hex ? 16u : 10u) + digit;
            if (code > 0x10ffff)
                return false;
        }
        // Refuses a reference that is cut off, has no digits or names a character XML forbids,
        // such as number 0.
        if (atEnd() || digits == 0 || ! isXmlChar (code))
            return false;
        ++pos; // ';'
        appendUtf8 (value, code);
        return true;
    }

    std::string_view text;
    const StateLimits& limits;
    size_t pos = 0;
};

// Null means the attribute is absent, which differs from a present but empty value.
const std::string* findAttribute (const Element& element, std::string_view name)
{
    for (const auto& attribute : element.attributes)
        if (attribute.name == name)
            return &attribute.value;
    return nullptr;
}

juce::String toString (std::string_view utf8)
{
    return juce::String::fromUTF8 (utf8.data(), static_cast<int> (utf8.size()));
}

// Copies name and attributes only, each value as a string; readStateText attaches the children.
juce::ValueTree makeTree (const Element& element)
{
    juce::ValueTree tree { juce::Identifier (toString (element.name)) };
    for (const auto& attribute : element.attributes)
        tree.setProperty (juce::Identifier (toString (attribute.name)), toString (attribute.value), nullptr);
    return tree;
}
} // namespace

// The text begins at byte 8, after the four-byte mark and a four-byte length. The view returned
// points into data, which must stay alive as long as the view is used.
std::optional<std::string_view> stateBlockText (const void* data, int sizeInBytes, size_t maxTextBytes)
{
    if (data == nullptr || sizeInBytes < 9)
        return std::nullopt;

    const auto* bytes = static_cast<const char*> (data);
    if (juce::ByteOrder::littleEndianInt (bytes) != magicXmlNumber)
        return std::nullopt;

    const auto length = static_cast<int32_t> (juce::ByteOrder::littleEndianInt (bytes + 4));
    if (length <= 0)
        return std::nullopt;

    // The stated length counts only as far as the block reaches: 100 stated in a block of 50 bytes
    // leaves 42.
    const auto available = static_cast<size_t> (std::min (length, sizeInBytes - 8));
    // Looking one byte past the limit is enough to tell a long text from a short one.
    const auto scanned = std::min (available, maxTextBytes + 1);
    const auto* zero = static_cast<const char*> (std::memchr (bytes + 8, 0, scanned));
    // A zero byte ends the text early. When none is found, either all of available was scanned or
    // it exceeds the limit and is refused next.
    const auto textSize = zero != nullptr ? static_cast<size_t> (zero - (bytes + 8)) : available;
    if (textSize > maxTextBytes)
        return std::nullopt;
    return std::string_view (bytes + 8, textSize);
}

juce::ValueTree readStateText (std::string_view text,
                               const juce::Identifier& rootType,
                               const IsKnownId& isKnownId,
                               const StateLimits& limits)
{
    if (text.size() > limits.maxTextBytes || ! isValidXmlUtf8 (text))
        return {};

    std::vector<Element> elements;
    if (! Parser (text, limits).parse (elements) || elements.empty())
        return {};
    // The tree keeps the root's name as the text spells it, so a caller that needs the exact case
    // must compare again, as parseSettingsText does.
    if (! equalsIgnoringAsciiCase (elements.front().name, rootType.toString().toStdString()))
        return {};

    // A root child with a known id binds to its parameter; of several with the same id the last
    // wins, and the earlier ones are dropped.
    enum class Role : uint8_t
    {
        unknown,
        known,
        superseded
    };
    std::vector<Role> roles (elements.size(), Role::unknown);
    std::unordered_map<std::string, size_t> lastWithId;
    for (size_t i = 1; i < elements.size(); ++i)
    {
        // Only direct children of the root can bind. If elements 1 and 3 carry the same known id,
        // 1 is marked known first and becomes superseded when 3 is met.
        if (elements[i].depth != 2)
            continue;
        if (const auto* id = findAttribute (elements[i], "id"); id != nullptr && isKnownId (toString (*id)))
        {
            if (const auto previous = lastWithId.find (*id); previous != lastWithId.end())
                roles[previous->second] = Role::superseded;
            lastWithId[*id] = i;
            roles[i] = Role::known;
        }
    }

    // Parents come before their children, so one pass builds the tree in document order.
    std::vector<juce::ValueTree> trees (elements.size());
    // A ValueTree is a handle to shared data, so children added to a later entry also show up
    // under trees[0].
    trees[0] = makeTree (elements[0]);
    auto budget = limits.maxUnknownElements;
    for (size_t i = 1; i < elements.size(); ++i)
    {
        const auto& element = elements[i];
        // An entry skipped in this loop stays invalid, so its descendants are skipped in turn and
        // cost no budget.
        if (roles[i] == Role::superseded || ! trees[element.parent].isValid())
            continue;
        if (roles[i] == Role::unknown)
        {
            // Known elements do not draw on the budget, so one that comes after it has run out is
            // still kept.
            if (budget <= 0)
                continue;
            --budget;
        }
        trees[i] = makeTree (element);
        trees[element.parent].appendChild (trees[i], nullptr);
    }
    return trees[0];
}

juce::ValueTree readStateBlock (const void* data,
                                int sizeInBytes,
                                const juce::Identifier& rootType,
                                const IsKnownId& isKnownId,
                                const StateLimits& limits)
{
    // A block that fails the header or length checks gives the same invalid tree as text that
    // fails to parse.
    const auto text = stateBlockText (data, sizeInBytes, limits.maxTextBytes);
    if (! text.has_value())
        return {};
    return readStateText (*text, rootType, isKnownId, limits);
}
} // namespace family
