#include "workers/child/thumbnail.hpp"

#include "inference/imageFile.hpp"

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>

namespace {

cv::Mat fitted(const cv::Mat& image)
{
    const int longSide = std::max(image.cols, image.rows);
    cv::Mat result;
    if (longSide <= thumbnailSide) {
        const int factor = thumbnailSide / longSide;
        cv::resize(image, result, {}, factor, factor, cv::INTER_NEAREST);
    } else {
        const double scale = double(thumbnailSide) / longSide;
        cv::resize(image, result, {}, scale, scale, cv::INTER_AREA);
    }
    return result;
}

} // namespace

std::optional<std::string> thumbnailPng(const std::string& imagePath)
{
    // A file that predict could read may still defeat a second decoder pass; the report then
    // shows its path alone rather than failing.
    try {
        const cv::Mat image = readImage(FilePath(imagePath.c_str()));
        std::vector<std::uint8_t> png;
        if (image.empty() || !cv::imencode(".png", fitted(image), png))
            return std::nullopt;
        return std::string(png.begin(), png.end());
    } catch (const cv::Exception&) {
        return std::nullopt;
    }
}
