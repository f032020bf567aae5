#pragma once
// Image files made to hurt a reader: one that takes far too long, one that takes far too much.

#include <filesystem>

// A PNG of one pixel behind 40 GB of chunks its reader must read through and skip, in a sparse
// file of about 20 MB: reading it takes over a minute, as a hung decoder would, while using no
// memory.
void writeEndlessImage(const std::filesystem::path& file);

// The same behind only so many gigabytes: about 1.5 s each to read.
void writeSlowImage(const std::filesystem::path& file, int gigabytes);

// A PNG of 32000 x 32000 black pixels in about 1 MB: read as colour it needs 3 GB.
void writeDecompressionBomb(const std::filesystem::path& file);
