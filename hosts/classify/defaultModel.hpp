#pragma once
// The model classify uses when --model names none.

#include "modelFiles.hpp"

// The digit model that comes with classify, found from classify's own folder, installed or built.
ModelFiles defaultModel();
