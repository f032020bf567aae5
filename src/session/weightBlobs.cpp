/*
 * Counts the weight blobs of each layer in a binary Caffe model by walking the protocol buffers
 * wire format directly, without building the messages. weightBlobCounts runs a MessageReader over
 * the whole file and gives each layer's payload to readLayer, which runs further readers over the
 * bytes inside. Payloads are views into the caller's bytes; only names are copied. A
 * MalformedMessage from any level ends the count, and the caller gets no map at all.
 */
#include "session/weightBlobs.hpp"

#include <cstdint>
#include <stdexcept>

namespace {

struct MalformedMessage : std::runtime_error {
    MalformedMessage() : std::runtime_error("malformed message") {}
};

// The field numbers of the messages read here.
constexpr std::uint32_t netLayer = 100, netLayers = 2;
constexpr std::uint32_t layerName = 1, layerBlobs = 7;
constexpr std::uint32_t oldLayerName = 4, oldLayerBlobs = 6, oldLayerOldest = 1;
constexpr std::uint32_t oldestName = 1;

enum WireType : std::uint32_t { varint = 0, fixed64 = 1, lengthDelimited = 2, groupStart = 3, groupEnd = 4, fixed32 = 5 };

// For other wire types the payload stays empty: their values are skipped, not kept.
struct Field {
    std::uint32_t number;
    std::uint32_t type;
    std::string_view payload;  // the bytes of a length-delimited field
};

// Walks one message, field by field. A message inside another needs a reader of its own over the
// payload, with topLevel false.
class MessageReader {
public:
    MessageReader(std::string_view bytes, bool topLevel) : bytes_(bytes), topLevel_(topLevel) {}

    // The next field; false at the end of the bytes and, in the file's own message, at a zero tag
    // or a group's end, where protocol buffers' parser stops too and ignores what follows (a
    // message inside must end with its bytes).
    bool next(Field& field)
    {
        if (pos_ == bytes_.size())
            return false;
        field = readKey();
        if (field.number == 0 || field.type == groupEnd) {
            // A zero tag is number 0 with type varint; number 0 with another type is malformed
            // even in the file's own message.
            if (topLevel_ && (field.type == groupEnd || (field.number == 0 && field.type == varint)))
                return false;
            throw MalformedMessage();
        }
        skipValue(field);
        return true;
    }

private:
    Field readKey()
    {
        // The low three bits are the wire type and the rest the field number: bytes A2 06 give
        // 802, which is field 100 of type 2.
        const std::uint64_t key = readVarint();
        return Field{static_cast<std::uint32_t>(key >> 3), static_cast<std::uint32_t>(key & 7), {}};
    }

    void skipValue(Field& field)
    {
        switch (field.type) {
        case varint: readVarint(); return;
        case fixed64: take(8); return;
        case fixed32: take(4); return;
        case lengthDelimited: field.payload = take(readVarint()); return;
        case groupStart:
            // Protocol buffers' parser refuses groups nested deeper, as this reader does.
            if (++groupDepth_ > 100)
                throw MalformedMessage();
            // A group has no length, so its fields are skipped one by one, nested groups by
            // recursion, until the end tag.
            for (Field inner = readKey(); inner.type != groupEnd; inner = readKey()) {
                if (inner.number == 0)
                    throw MalformedMessage();
                skipValue(inner);
            }
            --groupDepth_;
            return;
        default: throw MalformedMessage();
        }
    }

    std::uint64_t readVarint()
    {
        std::uint64_t value = 0;
        // Seven bits a byte, lowest first, while the high bit is set. A tenth byte that still has
        // it set is malformed.
        for (int shift = 0; shift < 64; shift += 7) {
            const auto byte = static_cast<std::uint8_t>(take(1)[0]);
            value |= static_cast<std::uint64_t>(byte & 0x7f) << shift;
            if ((byte & 0x80) == 0)
                return value;
        }
        throw MalformedMessage();
    }

    std::string_view take(std::uint64_t count)
    {
        // Compared with what is left rather than added to pos_, because a length read from the
        // file can be close to 2^64 and the sum would wrap round.
        if (count > bytes_.size() - pos_)
            throw MalformedMessage();
        const std::string_view taken = bytes_.substr(pos_, count);
        pos_ += count;
        return taken;
    }

    std::string_view bytes_;
    bool topLevel_;
    std::size_t pos_ = 0;
    int groupDepth_ = 0;
};

struct LayerBlobs {
    std::string name;
    int blobs = 0;
};

// A layer of either form; in the older one the name of an oldest-form layer inside wins.
LayerBlobs readLayer(std::string_view bytes, bool olderForm)
{
    LayerBlobs layer;
    MessageReader reader(bytes, false);
    for (Field field{}; reader.next(field);) {
        if (field.type != lengthDelimited)
            continue;
        if (field.number == (olderForm ? oldLayerBlobs : layerBlobs))
            ++layer.blobs;
        else if (field.number == (olderForm ? oldLayerName : layerName))
            layer.name = std::string(field.payload);
        else if (olderForm && field.number == oldLayerOldest) {
            MessageReader oldest(field.payload, false);
            for (Field inner{}; oldest.next(inner);)
                if (inner.type == lengthDelimited && inner.number == oldestName)
                    layer.name = std::string(inner.payload);
        }
    }
    return layer;
}

}  // namespace

// Empty bytes give an empty map, not nullopt, so a network without weights counts as readable.
std::optional<std::map<std::string, int>> weightBlobCounts(std::string_view bytes)
{
    std::map<std::string, int> counts;
    try {
        MessageReader reader(bytes, true);
        for (Field field{}; reader.next(field);) {
            if (field.type != lengthDelimited || (field.number != netLayer && field.number != netLayers))
                continue;
            const LayerBlobs layer = readLayer(field.payload, field.number == netLayers);
            // Layers without blobs are left out, and the caller takes a missing name as 0. emplace
            // keeps an existing entry, so of layers sharing a name the first one with blobs
            // counts.
            if (layer.blobs > 0)
                counts.emplace(layer.name, layer.blobs);
        }
    } catch (const MalformedMessage&) {
        return std::nullopt;
    }
    return counts;
}
