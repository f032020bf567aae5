#pragma once
// The forms of tools/digit_forms.py that are a fixed function of the digit alone (all but photo,
// which draws numpy's random numbers), made with the tool's OpenCV calls so that they give the
// tool's pixels; digitFormsTest holds the two to the same images.

#include <opencv2/core.hpp>

#include <array>
#include <string_view>

struct DigitForm {
    const char* toolName;    // the form's name for tools/digit_forms.py
    const char* identifier;  // the same as a test name may spell it
    // From a 28 x 28 8-bit grey digit, white on black, the image the tool writes.
    cv::Mat (*render)(const cv::Mat& digit);
};

// Every such form, in the tool's order.
const std::array<DigitForm, 8>& digitForms();

// The form the tool calls toolName. Throws std::invalid_argument, naming it, for any other name.
const DigitForm& digitForm(std::string_view toolName);
