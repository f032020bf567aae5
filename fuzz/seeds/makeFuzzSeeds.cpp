// Writes the seed corpora of the fuzz targets into the folder given: images of every format
// OpenCV here writes for predictFuzzer, and small networks for initSessionFuzzer. The scripts
// add the sample images and the bundled description.

#include "caffeNet.hpp"
#include "leNet.hpp"
#include "scratch.hpp"
#include "weightsMarker.hpp"

#include <opencv2/imgcodecs.hpp>

#include <filesystem>
#include <fstream>
#include <iostream>

namespace {

namespace fs = std::filesystem;

cv::Mat testPattern(cv::Size size, int type)
{
    cv::Mat image(size, type);
    cv::randu(image, cv::Scalar::all(0), cv::Scalar::all(256));
    return image;
}

void writeImageSeeds(const fs::path& dir)
{
    const char* extensions[] = {".png", ".jpg", ".bmp", ".tif", ".webp", ".jp2", ".ppm",
                                ".pgm", ".pbm", ".pfm", ".sr",  ".hdr",  ".exr"};
    const struct {
        const char* name;
        cv::Size size;
        int type;
    } images[] = {{"grey28", {28, 28}, CV_8UC1}, {"colour64x40", {64, 40}, CV_8UC3},
                  {"alpha8", {8, 8}, CV_8UC4}, {"dot", {1, 1}, CV_8UC1}};
    for (const auto& image : images)
        for (const char* extension : extensions) {
            const fs::path path = dir / (std::string(image.name) + extension);
            bool written = false;
            try {
                written = cv::imwrite(path.string(), testPattern(image.size, image.type));
            } catch (const cv::Exception&) {
            }
            // Some formats take only some depths or channel counts; the others still seed.
            if (!written)
                fs::remove(path);
        }
}

void writeNetworkSeed(const fs::path& dir, const std::string& name, const CaffeNet& net)
{
    writeFile(dir / name, net.description + std::string(weightsMarker) + encodeCaffemodel(net.weights));
}

void writeNetworkSeeds(const fs::path& dir)
{
    writeNetworkSeed(dir, "leNet", smallLeNet(20240601));
    writeNetworkSeed(dir, "regionGrid", regionGridNet(2, 2));
    writeNetworkSeed(dir, "fixedScores", fixedScoresNet({1.0f, 3.0f, 2.0f}));
    writeNetworkSeed(dir, "empty", emptyNet());
    // Refused before its pass (OpenCV would divide by the outputs): near it lie the other
    // parameters the library holds to limits.
    CaffeNet noOutputs = fixedScoresNet({1.0f, 3.0f, 2.0f});
    noOutputs.description.replace(noOutputs.description.find("num_output: 3"), 13, "num_output: 0");
    writeNetworkSeed(dir, "noOutputs", noOutputs);
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::cerr << "usage: makeFuzzSeeds <folder>\n";
        return 2;
    }
    const fs::path root = argv[1];
    const fs::path images = root / "predictFuzzer", networks = root / "initSessionFuzzer";
    fs::create_directories(images);
    fs::create_directories(networks);
    writeImageSeeds(images);
    writeNetworkSeeds(networks);
    return 0;
}
