/*
 * Feeds hand-written strings to the state reader and checks what comes back: a valid tree for
 * accepted text, an invalid one for refused text, and an optional string when the text is first
 * cut out of a binary block. The XML tests go through one helper that fixes the root name and the
 * rule for known ids, so a test varies just the text and, where needed, the limits. The block test
 * calls its own function and parses no XML. No state is shared between tests beyond constants.
 */
#include "kit/prefs/StateReader.h"

#include <gtest/gtest.h>

namespace
{
const juce::Identifier rootType ("STATE");
const std::string header = "<?xml version=\"1.0\" encoding=\"UTF-8\"?> ";

// Decides by prefix alone, so "p1" is known while "x1" is not; a missing id reads as an empty
// string and is unknown too.
bool knownId (const juce::String& id)
{
    return id.startsWith ("p");
}

// A refusal shows as a tree whose isValid() is false, so callers need to check that before looking
// at children or properties.
juce::ValueTree read (const std::string& text, const family::StateLimits& limits = {})
{
    return family::readStateText (text, rootType, knownId, limits);
}

// Keeps the order of the children, so a comparison checks their places as well as which survived.
juce::StringArray childIds (const juce::ValueTree& tree)
{
    juce::StringArray ids;
    for (const auto& child : tree)
        ids.add (child["id"].toString());
    return ids;
}
} // namespace

TEST (StateReader, AcceptsTheFormatTheFamilyWrites)
{
    // The root name matches in either case, a declaration is optional, and blanks may stand around
    // "=" and before the ">" of an end tag.
    const std::vector<std::pair<const char*, std::string>> cases {
        { "as written", header + "<STATE><PARAM id=\"p1\" value=\"1.0\"/><PARAM id=\"p2\" value=\"2.0\"/></STATE>" },
        { "no declaration", "<STATE><PARAM id=\"p1\" value=\"1.0\"/></STATE>" },
        { "lower-case root", "<state><PARAM id=\"p1\"/></state>" },
        { "empty root", "<STATE/>" },
        { "empty bodies", "<STATE><PARAM id=\"p1\" value=\"1.0\"></PARAM></STATE>" },
        { "indented", header + "\n<STATE darkMode=\"1\">\n  <PARAM id = 'p1' value='1.0' />\r\n</STATE >\n" },
    };
    for (const auto& [name, text] : cases)
        EXPECT_TRUE (read (text).isValid()) << name;
}

TEST (StateReader, RefusesAnythingElse)
{
    // A well-formed element shared by many cases, so that the flaw named in the case is what gets
    // the text refused.
    const auto p = std::string ("<PARAM id=\"p1\" value=\"1.0\"/>");
    const std::vector<std::pair<const char*, std::string>> cases {
        { "empty", "" },
        { "only a declaration", header },
        { "other root", "<STATES>" + p + "</STATES>" },
        { "unclosed root", "<STATE>" + p },
        { "unclosed declaration", "<?xml version=\"1.0\" <STATE/>" },
        { "mismatched end tag", "<STATE><PARAM id=\"p1\"></PARAMS></STATE>" },
        { "end tag in other case", "<STATE>" + p + "</state>" },
        { "two roots", "<STATE/><STATE/>" },
        { "text after the root", "<STATE/>x" },
        { "text content", "<STATE>" + p + "x</STATE>" },
        { "comment", "<STATE><!-- note -->" + p + "</STATE>" },
        { "cdata", "<STATE><![CDATA[x]]>" + p + "</STATE>" },
        { "doctype", "<!DOCTYPE STATE><STATE>" + p + "</STATE>" },
        { "processing instruction", "<STATE><?pi x?>" + p + "</STATE>" },
        { "unterminated attribute", "<STATE><PARAM id=\"p1\" value=\"1.0/></STATE>" },
        { "unquoted attribute", "<STATE><PARAM id=p1/></STATE>" },
        { "attribute without value", "<STATE><PARAM id/></STATE>" },
        { "attributes not separated", "<STATE><PARAM id=\"p1\"value=\"1\"/></STATE>" },
        { "duplicate attribute", "<STATE><PARAM id=\"p1\" id=\"p2\"/></STATE>" },
        { "raw < in value", "<STATE><PARAM id=\"p<1\"/></STATE>" },
        { "unknown entity", "<STATE><PARAM id=\"p&nbsp;\"/></STATE>" },
        { "entity without ;", "<STATE><PARAM id=\"p&amp\"/></STATE>" },
        { "empty reference", "<STATE><PARAM id=\"p&#;\"/></STATE>" },
        { "reference to zero", "<STATE><PARAM id=\"p&#0;\"/></STATE>" },
        { "reference to a surrogate", "<STATE><PARAM id=\"p&#xD800;\"/></STATE>" },
        { "reference above unicode", "<STATE><PARAM id=\"p&#x110000;\"/></STATE>" },
        { "control character", "<STATE><PARAM id=\"p\x01\"/></STATE>" },
        { "lone continuation byte", "<STATE><PARAM id=\"p\x80\"/></STATE>" },
        { "truncated sequence at the end", "<STATE/>\xe2\x82" },
        { "lead byte at the end", "<T>\xf6" },
        { "overlong", "<STATE><PARAM id=\"p\xc0\xaf\"/></STATE>" },
        { "overlong three bytes", "<STATE><PARAM id=\"p\xe0\x80\xaf\"/></STATE>" },
        { "surrogate", "<STATE><PARAM id=\"p\xed\xa0\x80\"/></STATE>" },
        { "above unicode", "<STATE><PARAM id=\"p\xf4\x90\x80\x80\"/></STATE>" },
        { "non-character", "<STATE><PARAM id=\"p\xef\xbf\xbf\"/></STATE>" },
        { "non-ascii name", "<STATE><P\xc3\xa4RAM id=\"p1\"/></STATE>" },
    };
    for (const auto& [name, text] : cases)
        EXPECT_FALSE (read (text).isValid()) << name;
}

TEST (StateReader, KeepsTagsAttributesAndDecodedValues)
{
    // Covers the five named entities, a decimal and a hexadecimal reference, and a character given
    // both as a reference and as raw UTF-8 bytes.
    const auto tree = read ("<state darkMode=\"1\"><PARAM id=\"p1\" value=\"a&amp;b&lt;&gt;&quot;&apos;&#65;&#x42;"
                            "&#x20AC;\xe2\x82\xac\"/></state>");
    ASSERT_TRUE (tree.isValid());
    EXPECT_EQ (tree.getType().toString(), "state");
    EXPECT_EQ (tree["darkMode"].toString(), "1");
    ASSERT_EQ (tree.getNumChildren(), 1);
    const auto child = tree.getChild (0);
    EXPECT_EQ (child.getType().toString(), "PARAM");
    EXPECT_EQ (child.getPropertyName (0).toString(), "id");
    EXPECT_EQ (child.getPropertyName (1).toString(), "value");
    // Both spellings of U+20AC decode to the same character, so it appears twice. fromUTF8 is
    // needed because a plain juce::String from a char pointer expects ASCII.
    EXPECT_EQ (child["value"].toString(), juce::String::fromUTF8 ("a&b<>\"'AB\xe2\x82\xac\xe2\x82\xac"));
}

TEST (StateReader, NestingAndSizeLimits)
{
    family::StateLimits limits;
    limits.maxDepth = 4;
    limits.maxTextBytes = 64;

    // The root counts as level 1: STATE, a, b and c make four, and d would be the fifth.
    EXPECT_TRUE (read ("<STATE><a><b><c/></b></a></STATE>", limits).isValid());
    EXPECT_FALSE (read ("<STATE><a><b><c><d/></c></b></a></STATE>", limits).isValid());

    // The shell takes 15 bytes, so 49 blanks fill the limit of 64 exactly and are accepted; 50
    // blanks make 65 and are refused.
    const std::string shell = "<STATE></STATE>";
    EXPECT_TRUE (read ("<STATE>" + std::string (64 - shell.size(), ' ') + "</STATE>", limits).isValid());
    EXPECT_FALSE (read ("<STATE>" + std::string (65 - shell.size(), ' ') + "</STATE>", limits).isValid());

    // One attribute too many refuses the whole text, unlike surplus unknown elements, which are
    // just left out.
    limits.maxAttributes = 2;
    EXPECT_TRUE (read ("<STATE a=\"\" b=\"\"/>", limits).isValid());
    EXPECT_FALSE (read ("<STATE a=\"\" b=\"\" c=\"\"/>", limits).isValid());
}

TEST (StateReader, KeepsKnownChildrenAndABoundedNumberOfOthers)
{
    family::StateLimits limits;
    limits.maxUnknownElements = 3;

    // Known ids start with "p". Unknown children, grandchildren and children without an id all
    // count against the limit in document order; a later duplicate of a known id replaces the
    // earlier one at its own place.
    const auto tree = read ("<STATE><PARAM id=\"p1\" value=\"1\"/><PARAM id=\"x1\"/><PARAM id=\"p2\"><sub/></PARAM>"
                            "<PARAM id=\"x2\"/><PARAM id=\"p1\" value=\"2\"/><PARAM id=\"x3\"/><other/>"
                            "<PARAM id=\"p3\"/></STATE>",
                            limits);
    ASSERT_TRUE (tree.isValid());
    // x1, the sub inside p2 and x2 use up the three places, so x3 and other are dropped. The first
    // p1 gives way to the second, which therefore comes after x2; p3 is known and still gets in.
    EXPECT_EQ (childIds (tree), juce::StringArray ({ "x1", "p2", "x2", "p1", "p3" }));
    EXPECT_EQ (tree.getChildWithProperty ("id", "p1")["value"].toString(), "2");
    EXPECT_EQ (tree.getChildWithProperty ("id", "p2").getNumChildren(), 1);

    std::string many;
    for (int i = 0; i < 10000; ++i)
        many += "<PARAM id=\"x" + std::to_string (i) + "\"/>";
    // Runs with the default limits. The known child comes last, after the unknown ones have long
    // used up their allowance, hence the one extra child expected.
    const auto bounded = read ("<STATE>" + many + "<PARAM id=\"p1\"/></STATE>");
    ASSERT_TRUE (bounded.isValid());
    EXPECT_EQ (bounded.getNumChildren(), family::StateLimits {}.maxUnknownElements + 1);
    EXPECT_EQ (bounded.getChild (0)["id"].toString(), "x0");
    EXPECT_EQ (bounded.getChild (bounded.getNumChildren() - 1)["id"].toString(), "p1");
}

TEST (StateReader, BlockHeaderAndLengthField)
{
    // Builds a four-byte tag, the length as four bytes with the lowest first, the text and a
    // closing zero. The length is passed separately so that it can disagree with the text: 8
    // becomes 08 00 00 00.
    auto block = [] (const std::string& text, uint32_t length)
    {
        std::string b = "VC2!";
        for (int i = 0; i < 4; ++i)
            b += static_cast<char> ((length >> (8 * i)) & 0xffu);
        return b + text + std::string (1, '\0');
    };
    auto text = [] (const std::string& b, size_t limit = 1000)
    { return family::stateBlockText (b.data(), (int) b.size(), limit); };

    EXPECT_EQ (text (block ("<STATE/>", 8)), "<STATE/>");
    // A length beyond the data is cut to the bytes present, without the closing zero. The limit of
    // 1000 is not held against the claimed length.
    EXPECT_EQ (text (block ("<STATE/>", 1000000)), "<STATE/>");
    EXPECT_EQ (text (block ("<STATE/>", 3)), "<ST");
    // The explicit count of 9 keeps the zero inside the string; the result ends at that zero even
    // though the length field covers more.
    EXPECT_EQ (text (block (std::string ("<a/>\0<b/>", 9), 9)), "<a/>");
    EXPECT_EQ (text (block ("<STATE/>", 0)), std::nullopt);
    // This length is negative when read as a signed 32-bit number, and it is refused rather than
    // cut down like the large one above.
    EXPECT_EQ (text (block ("<STATE/>", 0x80000000u)), std::nullopt);
    // The limit is inclusive: eight bytes of text fail against 7 and pass against 8.
    EXPECT_EQ (text (block ("<STATE/>", 8), 7), std::nullopt);
    EXPECT_EQ (text (block ("<STATE/>", 8), 8), "<STATE/>");
    // Too short to hold the tag and length, so nothing may be read from it; a null pointer gives
    // the same result whatever size is claimed.
    EXPECT_EQ (text ("VC2"), std::nullopt);
    EXPECT_EQ (family::stateBlockText (nullptr, 100, 1000), std::nullopt);
}
