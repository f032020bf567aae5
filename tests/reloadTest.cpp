// Loading, unloading and loading the library again in one process, as a host does with dlopen
// (LoadLibrary on Windows). This program does not link the library, so unloading it really does.

#include "caffeNet.hpp"
#include "scratch.hpp"

#include <gtest/gtest.h>

#include <cstdint>

#ifdef _WIN32
#include <windows.h>
#else
#include <dlfcn.h>
#endif

namespace {

using InitSession = std::int32_t (*)(const char*, const char*);
using Predict = std::int32_t (*)(const char*);

#ifdef _WIN32
using Handle = HMODULE;
Handle load() { return LoadLibraryA(CLASSIFIER_LIBRARY); }
std::string loadFailure() { return "LoadLibrary failed with error " + std::to_string(GetLastError()); }
void* entry(Handle handle, const char* name) { return reinterpret_cast<void*>(GetProcAddress(handle, name)); }
void unload(Handle handle) { FreeLibrary(handle); }
bool isLoaded() { return GetModuleHandleA(CLASSIFIER_LIBRARY) != nullptr; }
#else
using Handle = void*;
// RTLD_NOW resolves every symbol while loading, so a missing one fails here and not at a later
// call. RTLD_LOCAL keeps the library's symbols out of the lookup for others.
Handle load() { return dlopen(CLASSIFIER_LIBRARY, RTLD_NOW | RTLD_LOCAL); }
// dlerror returns null when nothing has failed, so this is only to be called right after a failed
// load.
std::string loadFailure() { return dlerror(); }
void* entry(Handle handle, const char* name) { return dlsym(handle, name); }
void unload(Handle handle) { dlclose(handle); }
bool isLoaded()
{
    // RTLD_NOLOAD gives a handle only if the library is already in the process. That handle counts
    // as a further reference, so it is closed again; otherwise the library could never be
    // unloaded.
    void* handle = dlopen(CLASSIFIER_LIBRARY, RTLD_NOW | RTLD_NOLOAD);
    if (handle != nullptr)
        dlclose(handle);
    return handle != nullptr;
}
#endif

struct LoadedLibrary {
    LoadedLibrary() : handle(load())
    {
        // The destructor does not run when the constructor throws, so a null handle is never
        // passed to unload.
        if (handle == nullptr)
            throw std::runtime_error(loadFailure());
        initSession = reinterpret_cast<InitSession>(entry(handle, "initSession"));
        predict = reinterpret_cast<Predict>(entry(handle, "predict"));
    }
    ~LoadedLibrary() { unload(handle); }

    Handle handle;
    InitSession initSession;
    Predict predict;
};

TEST(Reload, eachLoadStartsFromAnEmptySession)
{
    const ScratchDir dir;
    const ModelFiles files = writeNet(dir.path(), "grid", regionGridNet(2, 2));
    const std::string image = dir.writeImage("cell3.png", imageBrightIn({28, 28}, {14, 14, 14, 14}));
    const std::string noNetwork = "predict: no network is loaded; call initSession first\n";

    for (int load = 0; load < 3; ++load) {
        ASSERT_FALSE(isLoaded());
        {
            // The block ends the library's life before the check below. The function pointers are
            // valid only inside it.
            const LoadedLibrary library;
            ASSERT_NE(library.initSession, nullptr);
            ASSERT_NE(library.predict, nullptr);

            // Expected in every round, so a network loaded in the round before must not have
            // survived the unloading.
            const StreamOutput before = captureOutput([&] { EXPECT_EQ(library.predict(image.c_str()), -1); });
            EXPECT_EQ(before.err, noNetwork);
            captureOutput([&] { EXPECT_EQ(library.initSession(files.prototxt.c_str(), files.caffemodel.c_str()), 0); });
            EXPECT_EQ(library.predict(image.c_str()), 3);
        }
        EXPECT_FALSE(isLoaded()) << "unloading left the library in the process";
    }
}

}  // namespace
