#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace hostile
{
// What restoring a block must do to an instance: leave every value as it was, or set b1_thr to
// -50 dB and leave the rest as it was.
enum class Outcome
{
    unchanged,
    applied
};

struct Block
{
    std::string name;
    std::string bytes;
    Outcome outcome;
};

// Blocks up to this size are kept as files in the checked-in corpus; larger ones are made in code.
constexpr size_t corpusFileLimit = 64 * 1024;

// The value an applied block gives b1_thr.
constexpr float appliedThreshold = -50.0f;

// State blocks that have broken a naive reader, and variants around the reader's limits.
std::vector<Block> blocks();
} // namespace hostile
