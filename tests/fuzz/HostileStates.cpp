/*
 * Builds a table of named byte blocks, each with the effect that restoring it must have. Text
 * grows from the inside out: helpers make the children, state() puts them under the root with the
 * XML header, and wrap() adds the marker, length field and closing zero byte. blocks() takes the
 * depth and text size limits from a default StateLimits, so the cases at and just above those two
 * limits move with it, while the other sizes are fixed numbers.
 */
#include "tests/fuzz/HostileStates.h"

#include "kit/prefs/StateReader.h"

#include <cstdint>

namespace hostile
{
namespace
{
const std::string header = "<?xml version=\"1.0\" encoding=\"UTF-8\"?> ";
const std::string threshold = "<PARAM id=\"b1_thr\" value=\"-50.0\"/>";

std::string littleEndian (uint32_t v)
{
    std::string s;
    for (int i = 0; i < 4; ++i)
        s += static_cast<char> ((v >> (8 * i)) & 0xffu);
    return s;
}

// A block around the text, with the length field taken from the text unless given.
std::string wrap (const std::string& text, int64_t lengthField = -1)
{
    // A negative argument means "measure the text". The parameter is 64 bits wide so that
    // 0xffffffff arrives as a positive number; in 32 signed bits it would become -1 and select the
    // measured length.
    const auto length = lengthField >= 0 ? static_cast<uint32_t> (lengthField) : static_cast<uint32_t> (text.size());
    // The length counts the text alone, so a block is text.size() + 9 bytes. The zero is added as
    // a one-character string because a "\0" literal would append nothing.
    return "VC2!" + littleEndian (length) + text + std::string (1, '\0');
}

std::string state (const std::string& children)
{
    return header + "<STATE>" + children + "</STATE>";
}

// b1_thr inside elements nested to the given depth (the root counts as 1).
std::string nested (int depth)
{
    std::string open, close;
    // The root is level 1 and <b/> is the deepest level, which leaves depth - 2 pairs of <a>: for
    // depth 4 they sit at levels 2 and 3, and <b/> at 4.
    for (int d = 2; d < depth; ++d)
    {
        open += "<a>";
        close = "</a>" + close;
    }
    return header + "<STATE>" + threshold + open + "<b/>" + close + "</STATE>";
}

std::string unknownChildren (int count)
{
    // The known parameter comes first, so a reader that applies values as it goes and gives up
    // later shows a changed b1_thr.
    std::string children = threshold;
    for (int i = 0; i < count; ++i)
        children += "<PARAM id=\"x" + std::to_string (i) + "\" value=\"1\"/>";
    return state (children);
}
} // namespace

std::vector<Block> blocks()
{
    const family::StateLimits limits;
    const auto maxDepth = limits.maxDepth;
    const auto u = Outcome::unchanged;
    const auto a = Outcome::applied;

    std::string deep = "<STATE>";
    for (int i = 0; i < 25600; ++i)
        deep += "<a>";
    for (int i = 0; i < 25600; ++i)
        deep += "</a>";
    deep += "</STATE>";

    // Fills the text up to the size limit with white space between two elements.
    auto padded = [&limits] (size_t extra)
    {
        // The same document without padding; subtracting its size makes the text exactly
        // maxTextBytes + extra long. The subtraction is unsigned, so the limit must not be below
        // the shell's size.
        const auto shell = header + "<STATE>" + threshold + "</STATE>";
        return header + "<STATE>" + threshold + std::string (limits.maxTextBytes - shell.size() + extra, ' ') +
               "</STATE>";
    };

    // Names double as file names in the seed corpus, so they must stay unique. The backslash in
    // "?\?>" keeps the compiler from seeing a trigraph.
    return {
        { "valid-plain", wrap (state (threshold)), a },
        { "fuzz-parser-loop", wrap ("<T><?\?>A"), u },
        { "deep-nesting-25600", wrap (deep), u },
        { "deep-nesting-2000", wrap (nested (2000)), u },
        { "nesting-at-limit", wrap (nested (maxDepth)), a },
        { "nesting-above-limit", wrap (nested (maxDepth + 1)), u },
        { "utf8-lead-byte-at-end", wrap ("<T>\xf6"), u },
        { "utf8-lead-byte-after-root", wrap (state (threshold) + "\xf6"), u },
        { "utf8-truncated-in-value", wrap (state ("<PARAM id=\"b1_thr\" value=\"-50.0\" note=\"\xe2\x82\"/>")), u },
        { "utf8-truncated-at-end", wrap (state (threshold) + "\xe2\x82"), u },
        { "utf8-overlong", wrap (state ("<PARAM id=\"b1_thr\" value=\"-50.0\" note=\"\xc0\xbc\"/>")), u },
        { "utf8-surrogate", wrap (state ("<PARAM id=\"b1_thr\" value=\"-50.0\" note=\"\xed\xa0\x80\"/>")), u },
        { "utf8-above-unicode", wrap (state ("<PARAM id=\"b1_thr\" value=\"-50.0\" note=\"\xf4\x90\x80\x80\"/>")), u },
        { "utf8-valid-in-value", wrap (state ("<PARAM id=\"b1_thr\" value=\"-50.0\" note=\"\xe2\x82\xac\"/>")), a },
        { "reference-to-surrogate", wrap (state ("<PARAM id=\"b1_thr\" value=\"-50.0\" note=\"&#xD800;\"/>")), u },
        { "reference-to-zero", wrap (state ("<PARAM id=\"b1_thr\" value=\"-50.0\" note=\"&#0;\"/>")), u },
        { "reference-huge",
          wrap (state ("<PARAM id=\"b1_thr\" value=\"-50.0\" note=\"&#99999999999999999999;\"/>")),
          u },
        { "reference-in-id", wrap (state ("<PARAM id=\"b1&#95;thr\" value=\"-50.0\"/>")), a },
        { "unterminated-attribute", wrap (state ("<PARAM id=\"b1_thr\" value=\"-50.0/>")), u },
        { "unterminated-attribute-at-end", wrap (header + "<STATE><PARAM id=\"b1_thr\" value=\"-50.0"), u },
        { "doctype",
          wrap (header + "<!DOCTYPE STATE [<!ENTITY a \"aaaaaaaa\"><!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;\">]>" +
                "<STATE><PARAM id=\"b1_thr\" value=\"-50.0\" note=\"&b;\"/></STATE>"),
          u },
        { "cdata", wrap (state (threshold + "<![CDATA[<PARAM id=\"b2_thr\" value=\"-50.0\"/>]]>")), u },
        { "comment", wrap (state (threshold + "<!-- a note -->")), u },
        { "text-content", wrap (state (threshold + "text")), u },
        { "length-field-huge", wrap (state (threshold), 0x7fffffff), a },
        { "length-field-all-ones", wrap (state (threshold), 0xffffffff), u },
        { "text-at-size-limit", wrap (padded (0)), a },
        { "text-above-size-limit", wrap (padded (1)), u },
        { "unknown-children-within-limit", wrap (unknownChildren (5000)), a },
        { "unknown-children-400000", wrap (unknownChildren (400000)), u },
    };
}
} // namespace hostile
