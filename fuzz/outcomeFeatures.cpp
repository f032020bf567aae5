#include "outcomeFeatures.hpp"

namespace {

constexpr std::size_t kinds = 512;
constexpr std::size_t answers = 12;  // -1, 0..9, and every larger class index together

// libFuzzer treats every byte of this section as a coverage counter.
__attribute__((used, section("__libfuzzer_extra_counters"))) std::uint8_t outcomeCounters[kinds * answers];

}  // namespace

void markOutcome(std::size_t kind, std::int32_t answer)
{
    const std::size_t answerSlot = answer < 0 ? 0 : answer < 10 ? answer + 1 : answers - 1;
    std::uint8_t& counter = outcomeCounters[kind % kinds * answers + answerSlot];
    if (counter < 255)
        ++counter;
}

std::size_t leadingBytesKind(const std::uint8_t* data, std::size_t size)
{
    const std::size_t first = size > 0 ? data[0] : 0, second = size > 1 ? data[1] : 0;
    return first * 31 + second;
}

std::size_t sizeKind(std::size_t size)
{
    std::size_t log2 = 0;
    while (size >>= 1)
        ++log2;
    return log2;
}
