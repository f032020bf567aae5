#pragma once
// Where classify finds its model when none is named.

#include "modelFiles.hpp"

// The digit model that comes with classify.
ModelFiles bundledModel();
