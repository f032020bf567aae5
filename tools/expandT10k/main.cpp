// expandT10k: writes MNIST's test digits (the t10k IDX files) as PNG files named
// <digit>-<index>.png, the form in which hosts such as classify take them.

#include "digitFolder.hpp"
#include "t10kDigits.hpp"

#include <exception>
#include <iostream>

int main(int argc, char** argv)
{
    if (argc != 4) {
        std::cerr << "usage: expandT10k IMAGES-IDX LABELS-IDX FOLDER\n";
        return 2;
    }
    try {
        const auto paths = writeDigitsReplacingLinks(readT10kDigits(argv[1], argv[2]), argv[3]);
        std::cerr << "wrote " << paths.size() << " images to " << argv[3] << '\n';
    } catch (const std::exception& error) {
        std::cerr << "expandT10k: " << error.what() << '\n';
        return 1;
    }
    return 0;
}
