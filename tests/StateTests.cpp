/*
 * Checks how the processor writes its parameters to a binary state block and what it takes back
 * from one. The helpers work in both directions: saveState and restore go through the processor's
 * own calls, while stateText and wrap build blocks by hand, so malformed ones can be fed in too.
 * Results are read from the parameters in their own units or by comparing a second save. Tests
 * with hand-made blocks rely on a fresh processor having b1_thr at -24, a value none of those
 * blocks carries.
 */
#include "plugin/PluginProcessor.h"

#include <gtest/gtest.h>

namespace
{
// The space after the declaration is part of the expected bytes: the saved text is compared from
// its first character.
constexpr const char* header = "<?xml version=\"1.0\" encoding=\"UTF-8\"?> ";

juce::MemoryBlock saveState (TarnAudioProcessor& processor)
{
    juce::MemoryBlock block;
    processor.getStateInformation (block);
    return block;
}

// A state block around arbitrary text, with the length field given or taken from the text.
juce::MemoryBlock wrap (const std::string& text, std::optional<int32_t> lengthField = {}, uint32_t magic = 0x21324356)
{
    juce::MemoryOutputStream out;
    out.writeInt ((int) magic);
    // Only an omitted length falls back to the text size; a given 0 is written as 0. The size
    // counts zero bytes inside the text but not the terminator added below.
    out.writeInt (lengthField.value_or ((int32_t) text.size()));
    out.write (text.data(), text.size());
    out.writeByte (0);
    return out.getMemoryBlock();
}

std::string stateText (const std::string& root, const std::string& params)
{
    return header + ("<" + root + ">" + params + "</" + root + ">");
}

float value (TarnAudioProcessor& processor, const char* id)
{
    return processor.ioState().getRawParameterValue (id)->load();
}

void setValue (TarnAudioProcessor& processor, const char* id, float v)
{
    auto* p = processor.ioState().getParameter (id);
    // The host-facing call takes a normalised 0 to 1 value, so the plain value is converted
    // through the parameter's own range first.
    p->setValueNotifyingHost (p->convertTo0to1 (v));
}

void restore (TarnAudioProcessor& processor, const juce::MemoryBlock& block)
{
    processor.setStateInformation (block.getData(), (int) block.getSize());
}
} // namespace

TEST (SavedState, NewInstanceWritesTheDocumentedBlock)
{
    TarnAudioProcessor processor;
    const auto block = saveState (processor);
    const auto* bytes = static_cast<const uint8_t*> (block.getData());

    // Stops here on a short block, because the reads below need the eight header bytes and the
    // unsigned size - 9 would wrap around.
    ASSERT_GT (block.getSize(), 9u);
    EXPECT_EQ (bytes[0], 0x56);
    EXPECT_EQ (bytes[1], 0x43);
    EXPECT_EQ (bytes[2], 0x32);
    EXPECT_EQ (bytes[3], 0x21);
    // The length covers the text alone: the 9 bytes left out are 4 of magic, 4 of length and 1
    // closing zero. A block of 109 bytes must therefore state 100.
    EXPECT_EQ (juce::ByteOrder::littleEndianInt (bytes + 4), (uint32_t) block.getSize() - 9);
    EXPECT_EQ (bytes[block.getSize() - 1], 0);

    const std::string text (reinterpret_cast<const char*> (bytes + 8), block.getSize() - 9);
    EXPECT_EQ (text.find ('\n'), std::string::npos);
    // The closing tag is 8 characters long, so this holds only if nothing follows it, not even a
    // space.
    EXPECT_EQ (text.rfind ("</STATE>"), text.size() - 8);
    EXPECT_EQ (
        text.find (std::string (header) + "<STATE><PARAM id=\"b1_att\" value=\"15.0\"/><PARAM id=\"b1_bypass\" value="),
        0u);
    EXPECT_EQ (text.find ("darkMode"), std::string::npos);

    const auto xml = juce::parseXML (juce::String::fromUTF8 (text.data(), (int) text.size()));
    ASSERT_NE (xml, nullptr);
    // The root carries no attributes; the state is held entirely in its children.
    EXPECT_EQ (xml->getNumAttributes(), 0);
    juce::StringArray ids;
    for (auto* param : xml->getChildIterator())
    {
        EXPECT_EQ (param->getTagName(), "PARAM");
        EXPECT_EQ (param->getAttributeName (0), "id");
        EXPECT_EQ (param->getAttributeName (1), "value");
        ids.add (param->getStringAttribute ("id"));
    }
    EXPECT_EQ (ids.size(), 82);
    // The sort is case-sensitive, so the children must come in plain character order of their ids.
    // This fixed order lets saved blocks be compared byte for byte.
    auto sorted = ids;
    sorted.sort (false);
    EXPECT_EQ (ids, sorted);
    EXPECT_TRUE (text.find ("<PARAM id=\"b1_thr\" value=\"-24.0\"/>") != std::string::npos);
}

TEST (SavedState, RoundTripRestoresEveryParameter)
{
    TarnAudioProcessor source;
    // The fixed seed gives the same values on each run, so a failure can be repeated.
    juce::Random random (1234);
    for (auto* p : source.getParameters())
        p->setValueNotifyingHost (random.nextFloat());

    TarnAudioProcessor target;
    restore (target, saveState (source));

    for (auto* p : source.getParameters())
    {
        // The processor lists its parameters by a base type without an id; the cast reaches the id
        // needed to look up the same parameter in both instances.
        const auto id = dynamic_cast<juce::RangedAudioParameter*> (p)->getParameterID();
        EXPECT_FLOAT_EQ (target.ioState().getRawParameterValue (id)->load(),
                         source.ioState().getRawParameterValue (id)->load())
            << id;
    }

    // The restored tree writes the same block again.
    EXPECT_EQ (saveState (target), saveState (source));
}

TEST (SavedState, InvalidBlocksChangeNothing)
{
    const auto valid = stateText ("STATE", "<PARAM id=\"b1_thr\" value=\"-50.0\"/>");
    const auto validBlock = wrap (valid);

    std::vector<std::pair<std::string, juce::MemoryBlock>> cases;
    // Cuts the valid block off inside its header. At size 8 the magic and length are whole, but no
    // text follows.
    for (size_t size = 0; size <= 8; ++size)
        cases.emplace_back ("size " + std::to_string (size), juce::MemoryBlock (validBlock.getData(), size));
    cases.emplace_back ("other magic", wrap (valid, {}, 0x21324357));
    cases.emplace_back ("zero length", wrap (valid, 0));
    cases.emplace_back ("negative length", wrap (valid, -5));
    // The PARAM tag is opened but not closed, so </STATE> does not match it and parsing fails.
    cases.emplace_back ("not well-formed",
                        wrap (header + std::string ("<STATE><PARAM id=\"b1_thr\" value=\"-50.0\"></STATE>")));
    cases.emplace_back ("other root", wrap (stateText ("STATES", "<PARAM id=\"b1_thr\" value=\"-50.0\"/>")));
    // The zero byte is built as a one-character string because a literal would end at it. The
    // stated length includes it, yet the text ends before its first character.
    cases.emplace_back ("zero byte first", wrap (std::string (1, '\0') + valid));
    cases.emplace_back ("not xml", wrap ("hello"));

    for (const auto& [name, block] : cases)
    {
        TarnAudioProcessor processor;
        // Moves one parameter away from its starting value, so a rejected block that reset the
        // processor would show up as well as one that was applied.
        setValue (processor, "b2_knee", 12.0f);
        const auto before = saveState (processor);
        restore (processor, block);
        EXPECT_EQ (saveState (processor), before) << name;
        EXPECT_FLOAT_EQ (value (processor, "b1_thr"), -24.0f) << name;
    }

    TarnAudioProcessor processor;
    processor.setStateInformation (nullptr, 0);
    EXPECT_FLOAT_EQ (value (processor, "b1_thr"), -24.0f);
}

TEST (SavedState, AcceptedVariantsOfAValidBlock)
{
    struct Case
    {
        const char* name;
        juce::MemoryBlock block;
        float expectedThreshold;
    };
    const auto params = std::string ("<PARAM id=\"b1_thr\" value=\"-50.0\"/>");
    const auto text = stateText ("STATE", params);

    // The length field may claim more than the data holds, and text may end at a zero byte.
    auto longLength = wrap (text, (int32_t) text.size() + 1000);
    // The length field here counts the zero byte and the 23 characters after it, so only the zero
    // byte can keep the garbage away from the parser.
    auto zeroInside = wrap (text + std::string (1, '\0') + "garbage that is not xml");

    // Both expected thresholds differ from the initial -24, so a block that was silently ignored
    // fails its case.
    const std::vector<Case> cases {
        { "lower-case root", wrap (stateText ("state", params)), -50.0f },
        { "mixed-case root", wrap (stateText ("StAtE", params)), -50.0f },
        { "length beyond data", longLength, -50.0f },
        { "zero byte ends text", zeroInside, -50.0f },
        { "later duplicate wins",
          wrap (stateText ("STATE", params + "<PARAM id=\"b1_thr\" value=\"-10.0\"/>")),
          -10.0f },
    };

    for (const auto& c : cases)
    {
        TarnAudioProcessor processor;
        restore (processor, c.block);
        EXPECT_FLOAT_EQ (value (processor, "b1_thr"), c.expectedThreshold) << c.name;
    }
}

TEST (SavedState, ValuesAreClampedOrDefaultedAndMissingOnesKept)
{
    TarnAudioProcessor processor;
    // These four start away from the values expected of a reset, so clamped, defaulted and kept
    // results can be told apart below.
    setValue (processor, "b1_ratio", 10.0f);
    setValue (processor, "b2_ratio", 10.0f);
    setValue (processor, "link", 40.0f);
    setValue (processor, "phase", 1.0f);

    restore (processor,
             wrap (stateText ("STATE",
                              "<PARAM id=\"b1_ratio\" value=\"999\"/>"
                              "<PARAM id=\"b2_ratio\"/>"
                              "<PARAM id=\"b3_att\" value=\"14.999\"/>"
                              "<PARAM id=\"b4_thr\" value=\"-80\"/>"
                              "<PARAM id=\"unknownThing\" value=\"7\"/>")));

    // 999 lies above the range and lands on its upper end, 20.
    EXPECT_FLOAT_EQ (value (processor, "b1_ratio"), 20.0f);
    // An entry without a value attribute gives the default, 3, and does not keep the 10 set
    // before.
    EXPECT_FLOAT_EQ (value (processor, "b2_ratio"), 3.0f);
    // 14.999 is within range but between steps, and the float comparison is too tight to let it
    // pass as 15, so it must have been snapped.
    EXPECT_FLOAT_EQ (value (processor, "b3_att"), 15.0f);
    EXPECT_FLOAT_EQ (value (processor, "b4_thr"), -60.0f);
    // Parameters the state does not mention keep what they had.
    EXPECT_FLOAT_EQ (value (processor, "link"), 40.0f);
    EXPECT_FLOAT_EQ (value (processor, "phase"), 1.0f);

    // Unknown children travel on with the state; every parameter is present again.
    const auto block = saveState (processor);
    const auto xml = juce::AudioProcessor::getXmlFromBinary (block.getData(), (int) block.getSize());
    ASSERT_NE (xml, nullptr);
    EXPECT_NE (xml->getChildByAttribute ("id", "unknownThing"), nullptr);
    EXPECT_NE (xml->getChildByAttribute ("id", "link"), nullptr);
    // The 82 parameters plus unknownThing make 83, although the restored text listed only five
    // children.
    EXPECT_EQ (xml->getNumChildElements(), 83);
}

// A host that left values between their steps (a switch at 0.2 reads "off", as saved) and then
// restores a state gets exactly the saved values back, as it reads them.
TEST (SavedState, RestoreSetsValuesLeftBetweenStepsExactly)
{
    TarnAudioProcessor processor;
    const auto saved = saveState (processor);
    juce::Random random (7);
    // The factor keeps normalised values below 0.49, so a two-way switch stays on its "off" side
    // while its stored value is not exactly 0.
    for (auto* p : processor.getParameters())
        p->setValueNotifyingHost (0.49f * random.nextFloat());

    restore (processor, saved);
    // The state was saved from an untouched instance, so the saved values are the defaults. Both
    // sides are normalised, which exposes a leftover such as 0.2 on a switch.
    for (auto* p : processor.getParameters())
        EXPECT_FLOAT_EQ (p->getValue(), p->getDefaultValue()) << p->getName (100);
}
