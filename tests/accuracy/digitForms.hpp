#pragma once
// MNIST's digits in the forms people bring, as tools/digit_forms.py makes them, with the same
// OpenCV calls (so the same pixels): as MNIST has them, and black ink on white as is, cropped
// tight, in a wide margin, at low resolution, blurred, thick and thin. Only the photo form, drawn
// with numpy's random numbers, is left to that tool; digitFormsTest holds the two to the same
// images.

#include <opencv2/core.hpp>

#include <cstddef>
#include <functional>
#include <ostream>
#include <vector>

struct DigitForm {
    const char* name;
    const char* toolName;  // in tools/digit_forms.py
    std::function<cv::Mat(const cv::Mat&)> render;
    // Of MNIST's 10,000 test digits in this form, how many models/README.md says the bundled
    // model gets right. The preparation is deterministic, so any loss is a change in the library,
    // the model or OpenCV.
    std::size_t documentedCorrect;
};

// Its name, in the names of parameterised tests.
void PrintTo(const DigitForm& form, std::ostream* out);

// Every form but the photo, in the tool's order.
const std::vector<DigitForm>& digitForms();
