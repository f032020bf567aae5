#pragma once
// OpenCV is not instrumented, so libFuzzer sees no coverage inside the decoders and the importer
// and would keep one input of each of the library's few paths. Extra counters mark what the
// fuzz target can see of an outcome (the kind of input and the answer), so that inputs leading
// to different outcomes stay in the corpus as different.

#include <cstddef>
#include <cstdint>

// Marks the feature (kind, answer); kind is folded into the counters there are.
void markOutcome(std::size_t kind, std::int32_t answer);

// A kind for the first bytes of a file: image formats and protobuf messages are told apart by
// their leading bytes.
std::size_t leadingBytesKind(const std::uint8_t* data, std::size_t size);

// log2 of the size, rounded down: inputs of different sizes take different paths.
std::size_t sizeKind(std::size_t size);
