#pragma once

#include <juce_data_structures/juce_data_structures.h>

#include <cstddef>
#include <functional>
#include <optional>
#include <string_view>

namespace family
{
// Reads the parameter state the family's plug-ins save: the framework's XML block (magic "VC2!",
// a length, one-line XML text, a zero byte) around a root element with flat "PARAM" children.
//
// The framework's XML parser is not safe on hostile text (it can loop forever, overflow the stack
// on deep nesting and read past the end of a truncated UTF-8 sequence), so this reader never calls
// it. It accepts only what the family writes: an optional <?xml ...?> declaration, elements with
// attributes, whitespace between elements, attribute values with the standard entities and
// numeric character references, valid UTF-8. Anything else refuses the whole block; the limits
// below bound the work and what is kept.
struct StateLimits
{
    // Longest text accepted; a real state is about 4 KB.
    size_t maxTextBytes = 256 * 1024;
    // Deepest nesting accepted; the root counts as 1, its children as 2.
    int maxDepth = 8;
    // Most attributes one element may carry.
    int maxAttributes = 16;
    // Elements that bind to no parameter (all but the root and its children with a known "id")
    // are kept and saved again up to this many, in document order; the rest are dropped.
    int maxUnknownElements = 32;
};

// Whether a child's "id" names a parameter.
using IsKnownId = std::function<bool (const juce::String&)>;

// The XML text of a state block: the length field must be positive, only the bytes present are
// used and a zero byte ends the text. Nothing for an invalid header or a text over the limit.
std::optional<std::string_view> stateBlockText (const void* data, int sizeInBytes, size_t maxTextBytes);

// Parses the text into a tree whose type is the root's tag as written; the tag must equal rootType
// ignoring case. Of several root children with the same known "id" only the last is kept.
// Returns an invalid tree for anything that is not a valid state.
juce::ValueTree readStateText (std::string_view text,
                               const juce::Identifier& rootType,
                               const IsKnownId& isKnownId,
                               const StateLimits& limits = {});

// Both steps: a state block as the host hands it over.
juce::ValueTree readStateBlock (const void* data,
                                int sizeInBytes,
                                const juce::Identifier& rootType,
                                const IsKnownId& isKnownId,
                                const StateLimits& limits = {});
} // namespace family
