#pragma once
// The model classify uses when --model names none.

#include "modelFiles.hpp"

// The digit model that comes with classify: the installed one beside an installed classify, the
// source tree's for one run from the build tree.
ModelFiles defaultModel();
