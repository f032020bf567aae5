#pragma once
// The model of a run as it was when the run started.
//
// Workers load the model files when they start, and a replacement worker starts later in the
// run; a model being rewritten meanwhile (a training job saving its next epoch) would give one
// run the answers of two networks. So both files are read once into memory of the process that
// no other process can change, and every worker loads that copy.

#include "modelFiles.hpp"

class ModelSnapshot {
public:
    // Throws SetupError when a file cannot be read whole.
    explicit ModelSnapshot(const ModelFiles& model);
    ~ModelSnapshot();
    ModelSnapshot(const ModelSnapshot&) = delete;
    ModelSnapshot& operator=(const ModelSnapshot&) = delete;

    // Paths to the copies, for initSession in this process or in one forked from it (an empty
    // weights path stays empty).
    const ModelFiles& files() const { return files_; }

private:
    int prototxtFd_ = -1;
    int caffemodelFd_ = -1;
    ModelFiles files_;
};
