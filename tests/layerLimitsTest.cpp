// Networks whose layers OpenCV would build into a process-ending fault, told apart from sound
// ones before OpenCV sees them: the text format read as protocol buffers reads it, the weight
// blobs counted, and the parameters held to what OpenCV can take.

#include "caffeNet.hpp"
#include "session/descriptionText.hpp"
#include "session/layerLimits.hpp"
#include "session/weightBlobs.hpp"

#include <gtest/gtest.h>
#include <opencv2/core/version.hpp>

#include <map>
#include <string>

namespace {

// The tree in one line: name=value for scalars, name{...} for messages.
std::string flattened(const std::vector<TextEntry>& entries)
{
    std::string text;
    for (const TextEntry& entry : entries) {
        if (!text.empty())
            text += ' ';
        text += entry.isMessage ? entry.name + "{" + flattened(entry.entries) + "}" : entry.name + "=" + entry.value;
    }
    return text;
}

std::string nestedMessages(int levels)
{
    std::string text;
    for (int level = 0; level < levels; ++level)
        text += "m {";
    return text + std::string(static_cast<std::size_t>(levels), '}');
}

struct TextCase {
    const char* name;
    std::string text;
    std::string read;     // the tree, when it is read whole
    std::string problem;  // what stops it otherwise
    friend void PrintTo(const TextCase& item, std::ostream* os) { *os << item.name; }
};

const TextCase textCases[] = {
    {"bothBraceFormsAndColons", "layer { a: 1 } layer: < b: 2 > layer: { }", "layer{a=1} layer{b=2} layer{}", ""},
    {"separatorsAndLists", "a: 1, b: 2; c: [3, 4] d: [] e: [{ f: 5 }]", "a=1 b=2 c=3 c=4 e{f=5}", ""},
    {"commentsOutsideStringsOnly", "# a: 1\nb: \"# not a comment\" # c: 3\n  d: 4#", "b=# not a comment d=4", ""},
    {"everyEscapeDecoded", R"(t: "Inner\x50rod\165ct\u0021\n\\\"\'" q: 'it''s')", "t=InnerProduct!\n\\\"' q=its", ""},
    {"adjacentStringsJoined", "type: \"Cum\" 'Sum'", "type=CumSum", ""},
    {"numbersAsWritten", "a: -1 b: - 2 c: 0x1F d: 1e-5 e: -inf f: 1.5f g: MAX", "a=-1 b=-2 c=0x1F d=1e-5 e=-inf f=1.5f g=MAX", ""},
    {"anUnclosedString", "name: \"prob", "", "a string that is not closed at line 1"},
    {"aStringAcrossLines", "name: \"pr\nob\"", "", "a string that is not closed at line 1"},
    {"anUnclosedMessage", "layer {\n a: 1\n", "", "the text ends before a '}' at line 3"},
    {"aStrayClosingBrace", "a: 1 }", "", "no field name at line 1"},
    {"aMismatchedClosing", "layer < a: 1 }", "", "no field name at line 1"},
    {"aScalarWithoutColon", "a 1", "", "no ':' or message after \"a\" at line 1"},
    {"anUnknownEscape", "a: \"\\q\"", "", "the unknown escape \\q at line 1"},
    {"nestingBeyondTheParsersOwn", nestedMessages(101), "", "messages nested more than 100 deep at line 1"},
};

class DescriptionTextTest : public ::testing::TestWithParam<TextCase> {};

TEST_P(DescriptionTextTest, readsAsProtocolBuffersDoes)
{
    const DescriptionText read = readDescriptionText(GetParam().text);
    EXPECT_EQ(read.problem, GetParam().problem);
    if (GetParam().problem.empty()) {
        EXPECT_EQ(flattened(read.entries), GetParam().read);
    }
}

INSTANTIATE_TEST_SUITE_P(Texts, DescriptionTextTest, ::testing::ValuesIn(textCases),
                         [](const auto& info) { return std::string(info.param.name); });

// --- The layers: each case one network, as the text and the blobs its weights file gives.

struct LayerCase {
    const char* name;
    std::string layers;
    std::map<std::string, int> weightBlobs;
    std::string fault;  // "" when OpenCV can build every layer
    friend void PrintTo(const LayerCase& item, std::ostream* os) { *os << item.name; }
};

std::string layer(const std::string& type, const std::string& params)
{
    return "layer { name: \"prob\" type: \"" + type + "\" bottom: \"data\" top: \"prob\" " + params + " }\n";
}

const std::string numOutputZero = "has num_output 0, which must be 1 to 2147483647";

const LayerCase layerCases[] = {
    {"aSoundNetwork",
     layer("Convolution", "convolution_param { num_output: 2 kernel_size: 3 stride: 1 pad: 1 dilation: 1 group: 1 }") +
         layer("Pooling", "pooling_param { pool: MAX kernel_size: 2 stride: 2 pad: 0 }") +
         layer("InnerProduct", "inner_product_param { num_output: 10 }") + layer("Scale", "scale_param { axis: 1 }"),
     {{"prob", 2}}, ""},
    {"innerProductOfNoOutputs", layer("InnerProduct", "inner_product_param { num_output: 0 }"), {{"prob", 2}},
     "layer \"prob\" " + numOutputZero},
    {"noOutputsWrittenInHexadecimal", layer("InnerProduct", "inner_product_param { num_output: 0x0 }"), {},
     "layer \"prob\" has num_output 0x0, which must be 1 to 2147483647"},
    // OpenCV gathers every *_param block of a layer into one set of parameters.
    {"noOutputsInAnotherBlock", layer("InnerProduct", "recurrent_param { num_output: 0 }"), {},
     "layer \"prob\" " + numOutputZero},
    // An unsigned 32-bit value beyond an int's reaches OpenCV as a negative one.
    {"outputsBeyondAnInt", layer("InnerProduct", "inner_product_param { num_output: 4294967295 }"), {},
     "layer \"prob\" has num_output 4294967295, which must be 1 to 2147483647"},
    {"olderLayersForm", "layers { name: \"ip\" type: INNER_PRODUCT inner_product_param { num_output: 0 } }", {},
     "layer \"ip\" " + numOutputZero},
    {"oldestLayersForm", "layers { layer { name: \"c\" type: \"conv\" num_output: 2 kernelsize: 0 } }", {},
     "layer \"c\" has kernelsize 0, which must be 1 to 32768"},
    {"convolutionInNoGroups", layer("Convolution", "convolution_param { num_output: 2 kernel_size: 3 group: 0 }"),
     {}, "layer \"prob\" has group 0, which must be 1 to 2147483647"},
    {"channelsShuffledInNoGroups", layer("ShuffleChannel", "convolution_param { group: 0 }"), {},
     "layer \"prob\" has group 0, which must be 1 to 2147483647"},
    {"poolingWithNoWindow", layer("Pooling", "pooling_param { kernel_size: 0 }"), {},
     "layer \"prob\" has kernel_size 0, which must be 1 to 32768"},
    {"aStepOfNothing", layer("Pooling", "pooling_param { kernel_size: 2 stride_h: 0 stride_w: 1 }"), {},
     "layer \"prob\" has stride_h 0, which must be 1 to 32768"},
    {"aDilationThatOverflows", layer("Convolution", "convolution_param { num_output: 2 kernel_size: 3 dilation: 2147483647 }"),
     {}, "layer \"prob\" has dilation 2147483647, which must be 1 to 32768"},
    {"aBorderThatOverflows", layer("Convolution", "convolution_param { num_output: 2 kernel_size: 3 pad: 2147483647 }"),
     {}, "layer \"prob\" has pad 2147483647, which must be 0 to 32768"},
    {"aBorderOfTheLimit", layer("Pooling", "pooling_param { kernel_size: 32768 pad: 32768 }"), {}, ""},
    {"scaleOnAnAxisFromTheEnd", layer("Scale", "scale_param { axis: -1 }"), {},
     "layer \"prob\" is a Scale layer with axis -1, which OpenCV cannot run: it must be 0 or more"},
    {"scaleTakesAnyBlocksAxis", layer("Scale", "concat_param { axis: -2 }"), {},
     "layer \"prob\" is a Scale layer with axis -2, which OpenCV cannot run: it must be 0 or more"},
    {"otherLayersCountAxesFromTheEnd", layer("Softmax", "softmax_param { axis: -1 }"), {}, ""},
    {"cumulativeSum", layer("Cum\\x53um", ""), {},
     CV_VERSION_MINOR < 10 ? "layer \"prob\" is a CumSum layer, which OpenCV " CV_VERSION " cannot run" : ""},
    {"dataAugmentation", layer("DataAugmentation", ""), {{"prob", 3}},
     "layer \"prob\" is a DataAugmentation layer, which OpenCV runs without checking its weights' shapes"},
    {"deconvolutionWithoutWeights", layer("Deconvolution", "convolution_param { num_output: 2 kernel_size: 3 }"),
     {{"other", 2}},
     "layer \"prob\" is a Deconvolution layer with 0 weight blobs, which OpenCV cannot run: it reads 1"},
    // Protocol buffers keeps the last of two names, and OpenCV looks the weights up by it.
    {"theLastOfTwoNamesFindsTheWeights",
     "layer { name: \"other\" name: \"prob\" type: \"Deconvolution\" convolution_param { num_output: 2 kernel_size: 3 } }",
     {{"other", 2}}, "layer \"prob\" is a Deconvolution layer with 0 weight blobs, which OpenCV cannot run: it reads 1"},
    {"gruShortOfWeights", layer("GRU", "recurrent_param { num_output: 2 }"), {{"prob", 3}},
     "layer \"prob\" is a GRU layer with 3 weight blobs, which OpenCV cannot run: it reads 4"},
    {"lstmWithoutWeightsIsOpenCVsToRefuse", layer("LSTM", "recurrent_param { num_output: 2 }"), {}, ""},
    {"lstmShortOfWeights", layer("LSTM", "recurrent_param { num_output: 2 }"), {{"prob", 3}},
     "layer \"prob\" is a LSTM layer with 3 weight blobs, which OpenCV cannot run: it reads 5"},
    {"anUnnamedLayerByItsPosition",
     layer("ReLU", "") + "layer { type: \"Pooling\" pooling_param { kernel_size: 0 } }", {},
     "layer 2 has kernel_size 0, which must be 1 to 32768"},
};

class LayerLimitsTest : public ::testing::TestWithParam<LayerCase> {};

TEST_P(LayerLimitsTest, refusesWhatOpenCVCannotBuild)
{
    const DescriptionText description = readDescriptionText(inputDeclaration() + GetParam().layers);
    ASSERT_EQ(description.problem, "");
    EXPECT_EQ(unbuildableLayer(description.entries, GetParam().weightBlobs), GetParam().fault);
}

INSTANTIATE_TEST_SUITE_P(Networks, LayerLimitsTest, ::testing::ValuesIn(layerCases),
                         [](const auto& info) { return std::string(info.param.name); });

// --- The weights file's blobs, counted per layer as OpenCV's importer takes them.

std::string lengthDelimited(int field, const std::string& payload)
{
    // Every payload here is shorter than 128 bytes: one byte of length.
    return std::string(1, static_cast<char>(field << 3 | 2)) + static_cast<char>(payload.size()) + payload;
}

const WeightBlob oneValue{{1}, {1.0f}};

TEST(WeightBlobCounts, countsEachLayersBlobsInBothForms)
{
    const std::string newer = encodeCaffemodel({{"a", {oneValue, oneValue}}, {"b", {}}, {"a", {oneValue}}});
    // The older form: layers (2) holding name (4) and blobs (6), or an oldest layer (1) named inside.
    const std::string older = lengthDelimited(2, lengthDelimited(4, "c") + lengthDelimited(6, "") +
                                                     lengthDelimited(6, "") + lengthDelimited(6, "")) +
                              lengthDelimited(2, lengthDelimited(1, lengthDelimited(1, "d")) + lengthDelimited(6, ""));
    const auto counts = weightBlobCounts(newer + older);
    ASSERT_TRUE(counts.has_value());
    EXPECT_EQ(*counts, (std::map<std::string, int>{{"a", 2}, {"c", 3}, {"d", 1}}));
}

// Protocol buffers' parser ends the file's message at a zero tag or a group's end, and ignores
// what follows (found by the fuzzer, OpenCV importing what this count refused): so does the count.
TEST(WeightBlobCounts, endsTheFilesMessageAtAZeroTagOrAGroupsEnd)
{
    const std::string layers = encodeCaffemodel({{"a", {oneValue}}});
    for (const std::string& end : {std::string(1, '\0'), std::string(1, '\x74')}) {
        const auto counts = weightBlobCounts(layers + end + encodeCaffemodel({{"b", {oneValue}}}) + "\xff");
        ASSERT_TRUE(counts.has_value());
        EXPECT_EQ(*counts, (std::map<std::string, int>{{"a", 1}}));
    }
}

TEST(WeightBlobCounts, refusesMalformedBytes)
{
    const std::string whole = encodeCaffemodel({{"a", {oneValue}}});
    // Cut short; a group never ended; a varint cut short; a zero tag inside a layer.
    const std::string zeroInLayer = lengthDelimited(2, lengthDelimited(4, "c") + std::string(1, '\0'));
    for (const std::string& bytes :
         {whole.substr(0, whole.size() - 1), std::string("\x0b\x00", 2), std::string("\xff", 1), zeroInLayer})
        EXPECT_FALSE(weightBlobCounts(bytes).has_value()) << testing::PrintToString(bytes);
    EXPECT_EQ(weightBlobCounts(""), (std::map<std::string, int>{}));
}

}  // namespace
