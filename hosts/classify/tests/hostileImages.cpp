#include "tests/hostileImages.hpp"

#include "scratch.hpp"

#include <zlib.h>

#include <cstdint>
#include <fstream>
#include <string>

namespace {

std::string bigEndian(std::uint32_t value)
{
    return {char(value >> 24), char(value >> 16), char(value >> 8), char(value)};
}

// The four bytes of a PNG chunk's checksum, over its type and data.
std::string chunkChecksum(const std::string& type, const std::string& data)
{
    uLong crc = crc32(0, reinterpret_cast<const Bytef*>(type.data()), 4);
    crc = crc32(crc, reinterpret_cast<const Bytef*>(data.data()), static_cast<uInt>(data.size()));
    return bigEndian(static_cast<std::uint32_t>(crc));
}

std::string chunk(const std::string& type, const std::string& data)
{
    return bigEndian(static_cast<std::uint32_t>(data.size())) + type + data +
           chunkChecksum(type, data);
}

std::string compressed(const std::string& data)
{
    uLongf size = compressBound(static_cast<uLong>(data.size()));
    std::string out(size, '\0');
    compress(reinterpret_cast<Bytef*>(out.data()), &size,
             reinterpret_cast<const Bytef*>(data.data()), static_cast<uLong>(data.size()));
    out.resize(size);
    return out;
}

const std::string signature = "\x89PNG\r\n\x1a\n";

// Eight-bit grey, no interlacing.
std::string greyHeader(std::uint32_t width, std::uint32_t height)
{
    return chunk("IHDR", bigEndian(width) + bigEndian(height) + std::string{8, 0, 0, 0, 0});
}

// Deflates data to the end of a block that later blocks do not refer back to, so that the block
// may be repeated.
std::string deflateRepeatable(z_stream& stream, const std::string& data, int flush)
{
    std::string out(data.size() / 100 + 1024, '\0');
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    stream.avail_in = static_cast<uInt>(data.size());
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = static_cast<uInt>(out.size());
    deflate(&stream, flush);
    out.resize(out.size() - stream.avail_out);
    return out;
}

}  // namespace

void writeSlowImage(const std::filesystem::path& file, int gigabytes)
{
    // libpng takes ancillary chunks of up to 8,000,000 bytes; "zzZz" is one it does not know.
    constexpr std::uint32_t chunkSize = 8'000'000;
    const int chunkCount = 125 * gigabytes;
    const std::string zeros(chunkSize, '\0');
    const std::string head = bigEndian(chunkSize) + "zzZz", tail = chunkChecksum("zzZz", zeros);
    std::ofstream out(file, std::ios::binary);
    out << signature << greyHeader(1, 1);
    for (int i = 0; i < chunkCount; ++i) {
        out << head;
        out.seekp(chunkSize, std::ios::cur);  // a hole: zeros that take no disk
        out << tail;
    }
    out << chunk("IDAT", compressed(std::string(2, '\0'))) << chunk("IEND", "");
}

void writeEndlessImage(const std::filesystem::path& file)
{
    writeSlowImage(file, 40);
}

void writeDecompressionBomb(const std::filesystem::path& file)
{
    constexpr std::uint32_t side = 32'000, rowsPerBlock = 1'000;
    // Each row is its filter type, 0, and then its pixels, all 0.
    const std::string rows(std::size_t(side + 1) * rowsPerBlock, '\0');
    z_stream stream{};
    deflateInit2(&stream, 9, Z_DEFLATED, -15, 9, Z_DEFAULT_STRATEGY);  // raw: no header
    const std::string block = deflateRepeatable(stream, rows, Z_FULL_FLUSH);
    const std::string end = deflateRepeatable(stream, "", Z_FINISH);
    deflateEnd(&stream);
    const uLong rowsChecksum = adler32(adler32(0, nullptr, 0),
                                       reinterpret_cast<const Bytef*>(rows.data()),
                                       static_cast<uInt>(rows.size()));
    std::string zlibData = "\x78\xda";
    uLong checksum = adler32(0, nullptr, 0);
    for (std::uint32_t i = 0; i < side / rowsPerBlock; ++i) {
        zlibData += block;
        checksum = adler32_combine(checksum, rowsChecksum, static_cast<z_off_t>(rows.size()));
    }
    zlibData += end + bigEndian(static_cast<std::uint32_t>(checksum));
    writeFile(file, signature + greyHeader(side, side) + chunk("IDAT", zlibData) +
                        chunk("IEND", ""));
}
