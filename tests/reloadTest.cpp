// Loading, unloading and loading the library again in one process, as a host does with dlopen.
// This program does not link the library, so dlclose really unloads it.

#include "caffeNet.hpp"
#include "scratch.hpp"

#include <gtest/gtest.h>

#include <cstdint>

#include <dlfcn.h>

namespace {

using InitSession = std::int32_t (*)(const char*, const char*);
using Predict = std::int32_t (*)(const char*);

struct LoadedLibrary {
    LoadedLibrary() : handle(dlopen(CLASSIFIER_LIBRARY, RTLD_NOW | RTLD_LOCAL))
    {
        if (handle == nullptr)
            throw std::runtime_error(dlerror());
        initSession = reinterpret_cast<InitSession>(dlsym(handle, "initSession"));
        predict = reinterpret_cast<Predict>(dlsym(handle, "predict"));
    }
    ~LoadedLibrary() { dlclose(handle); }

    void* handle;
    InitSession initSession;
    Predict predict;
};

bool isLoaded()
{
    void* handle = dlopen(CLASSIFIER_LIBRARY, RTLD_NOW | RTLD_NOLOAD);
    if (handle != nullptr)
        dlclose(handle);
    return handle != nullptr;
}

TEST(Reload, eachLoadStartsFromAnEmptySession)
{
    const ScratchDir dir;
    const ModelFiles files = writeNet(dir.path(), "grid", regionGridNet(2, 2));
    const std::string image = dir.writeImage("cell3.png", imageBrightIn({28, 28}, {14, 14, 14, 14}));
    const std::string noNetwork = "predict: no network is loaded; call initSession first\n";

    for (int load = 0; load < 3; ++load) {
        ASSERT_FALSE(isLoaded());
        {
            const LoadedLibrary library;
            ASSERT_NE(library.initSession, nullptr);
            ASSERT_NE(library.predict, nullptr);

            const StreamOutput before = captureOutput([&] { EXPECT_EQ(library.predict(image.c_str()), -1); });
            EXPECT_EQ(before.err, noNetwork);
            captureOutput([&] { EXPECT_EQ(library.initSession(files.prototxt.c_str(), files.caffemodel.c_str()), 0); });
            EXPECT_EQ(library.predict(image.c_str()), 3);
        }
        EXPECT_FALSE(isLoaded()) << "dlclose left the library in the process";
    }
}

}  // namespace
