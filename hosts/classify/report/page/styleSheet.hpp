#pragma once

// The page's CSS, page.css as a string made at build time, so that the page needs no other file.
extern const char* const styleSheet;
