#include "session/layerLimits.hpp"

#include <opencv2/core/version.hpp>

#include <cstdint>
#include <limits>
#include <optional>

namespace {

constexpr bool cumulativeSumOverruns = CV_VERSION_MAJOR == 4 && CV_VERSION_MINOR < 10;
constexpr std::int64_t largestInt = std::numeric_limits<std::int32_t>::max();
// No network for a 28 x 28 image has a window, step or border wider than this; below it the
// int sums and products OpenCV makes of them and an image side cannot overflow.
constexpr std::int64_t widestWindow = 32768;

struct ParameterLimit {
    const char* name;
    std::int64_t least;
    std::int64_t most;
};

// By name, wherever they stand in a layer: OpenCV gathers the parameters of all of a layer's
// *_param blocks into one set, whatever the layer's type, and the oldest form holds them in
// the layer itself (kernelsize).
const ParameterLimit parameterLimits[] = {
    // OpenCV divides by these when it builds the layer.
    {"num_output", 1, largestInt},
    {"group", 1, largestInt},
    // Windows, steps, dilations and borders: 0 is no window or step (OpenCV checks for it in
    // some layers only), and OpenCV's int sums and products of them overflow long before 2^31.
    {"kernel_size", 1, widestWindow},
    {"kernel_h", 1, widestWindow},
    {"kernel_w", 1, widestWindow},
    {"kernelsize", 1, widestWindow},
    {"stride", 1, widestWindow},
    {"stride_h", 1, widestWindow},
    {"stride_w", 1, widestWindow},
    {"dilation", 1, widestWindow},
    {"pad", 0, widestWindow},
    {"pad_h", 0, widestWindow},
    {"pad_w", 0, widestWindow},
};

// A whole number as protocol buffers writes one: decimal, 0x hexadecimal or 0 octal, with an
// optional sign. Empty when it is not one or lies beyond 64 bits.
std::optional<std::int64_t> wholeNumber(const std::string& text)
{
    std::size_t pos = 0;
    const bool negative = !text.empty() && text[0] == '-';
    if (negative)
        ++pos;
    int base = 10;
    if (text.size() > pos + 1 && text[pos] == '0' && (text[pos + 1] == 'x' || text[pos + 1] == 'X')) {
        base = 16;
        pos += 2;
    } else if (text.size() > pos + 1 && text[pos] == '0') {
        base = 8;
    }
    if (pos == text.size())
        return std::nullopt;
    std::uint64_t magnitude = 0;
    for (; pos < text.size(); ++pos) {
        const char c = text[pos];
        const int digit = c >= '0' && c <= '9' ? c - '0'
                          : c >= 'a' && c <= 'f' ? c - 'a' + 10
                          : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                                 : base;
        if (digit >= base || magnitude > (std::numeric_limits<std::uint64_t>::max() - digit) / base)
            return std::nullopt;
        magnitude = magnitude * base + static_cast<std::uint64_t>(digit);
    }
    if (magnitude > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
        return std::nullopt;
    const auto value = static_cast<std::int64_t>(magnitude);
    return negative ? -value : value;
}

// Of a field given more than once, protocol buffers keeps the last.
const TextEntry* lastNamed(const std::vector<TextEntry>& entries, const std::string& name)
{
    const TextEntry* found = nullptr;
    for (const TextEntry& entry : entries)
        if (entry.name == name)
            found = &entry;
    return found;
}

// The oldest form wraps the layer's own fields in a "layer" message of its "layers" entry.
const std::vector<TextEntry>& ownFields(const TextEntry& layer)
{
    const TextEntry* inner = lastNamed(layer.entries, "layer");
    return inner != nullptr && inner->isMessage ? inner->entries : layer.entries;
}

std::string layerName(const TextEntry& layer)
{
    const TextEntry* name = lastNamed(ownFields(layer), "name");
    return name != nullptr && !name->isMessage ? name->value : "";
}

std::string layerTitle(const TextEntry& layer, std::size_t position)
{
    if (lastNamed(ownFields(layer), "name") != nullptr)
        return "layer \"" + layerName(layer) + "\"";
    return "layer " + std::to_string(position + 1);
}

// The weight blobs OpenCV's layer of a type reads without counting them first: fewer end the
// process. Without any, some layers fail on their own instead (OpenCV's LSTM raises).
struct BlobsRead {
    const char* type;
    int least;
    bool noneFailsSafely;
};

const BlobsRead blobsRead[] = {
    {"Deconvolution", 1, false},
    {"DECONVOLUTION", 1, false},
    {"GRU", 4, false},
    {"LSTM", 5, true},
};

std::string missingBlobs(const std::string& type, const TextEntry& layer,
                         const std::map<std::string, int>& weightBlobs)
{
    const auto found = weightBlobs.find(layerName(layer));
    const int blobs = found == weightBlobs.end() ? 0 : found->second;
    for (const BlobsRead& read : blobsRead)
        if (type == read.type && blobs < read.least && !(blobs == 0 && read.noneFailsSafely))
            return "is a " + type + " layer with " + std::to_string(blobs) +
                   " weight blobs, which OpenCV cannot run: it reads " + std::to_string(read.least);
    return {};
}

// Every scalar of that name in the entries, at any depth.
void collectScalars(const std::vector<TextEntry>& entries, const std::string& name,
                    std::vector<const TextEntry*>& found)
{
    for (const TextEntry& entry : entries) {
        if (entry.isMessage)
            collectScalars(entry.entries, name, found);
        else if (entry.name == name)
            found.push_back(&entry);
    }
}

std::vector<const TextEntry*> scalarsNamed(const std::vector<TextEntry>& entries, const std::string& name)
{
    std::vector<const TextEntry*> found;
    collectScalars(entries, name, found);
    return found;
}

std::string parameterOutOfLimits(const TextEntry& layer)
{
    for (const ParameterLimit& limit : parameterLimits)
        for (const TextEntry* entry : scalarsNamed(layer.entries, limit.name)) {
            const std::optional<std::int64_t> value = wholeNumber(entry->value);
            if (!value || *value < limit.least || *value > limit.most)
                return "has " + entry->name + " " + entry->value + ", which must be " +
                       std::to_string(limit.least) + " to " + std::to_string(limit.most);
        }
    return {};
}

// Types whose OpenCV layer goes wrong where Caffe's would not.
std::string unbuildableType(const TextEntry& layer, const std::map<std::string, int>& weightBlobs)
{
    for (const TextEntry& type : ownFields(layer)) {
        if (type.name != "type" || type.isMessage)
            continue;
        std::string missing = missingBlobs(type.value, layer, weightBlobs);
        if (!missing.empty())
            return missing;
        // OpenCV 4.6's CumSum reads and writes past its blobs for any input of more than one
        // value; 4.10's is rewritten.
        if (type.value == "CumSum" && cumulativeSumOverruns)
            return "is a CumSum layer, which OpenCV " CV_VERSION " cannot run";
        // It takes its mean as three-channel pictures of the shape of its second blob's last two
        // axes, whatever that blob's shape and the input's channels are.
        if (type.value == "DataAugmentation")
            return "is a DataAugmentation layer, which OpenCV runs without checking its weights' shapes";
        // Caffe counts a negative axis from the last; OpenCV's Scale indexes its shape with it.
        if (type.value == "Scale")
            for (const TextEntry* axis : scalarsNamed(layer.entries, "axis"))
                if (wholeNumber(axis->value).value_or(-1) < 0)
                    return "is a Scale layer with axis " + axis->value +
                           ", which OpenCV cannot run: it must be 0 or more";
    }
    return {};
}

}  // namespace

std::string unbuildableLayer(const std::vector<TextEntry>& description,
                             const std::map<std::string, int>& weightBlobs)
{
    std::size_t position = 0;
    for (const TextEntry& layer : description) {
        if ((layer.name != "layer" && layer.name != "layers") || !layer.isMessage)
            continue;
        std::string fault = unbuildableType(layer, weightBlobs);
        if (fault.empty())
            fault = parameterOutOfLimits(layer);
        if (!fault.empty())
            return layerTitle(layer, position) + " " + fault;
        ++position;
    }
    return {};
}
