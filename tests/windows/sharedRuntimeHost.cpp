// A host built as most MinGW C++ programs are, with the compiler's shared runtime (libstdc++-6.dll
// and libgcc_s's DLL), or one that loads libgcc_s's DLL itself before the library. It loads the
// library at run time, makes calls that fail inside OpenCV and calls that succeed, and prints
// one line for each, between two exceptions of its own that its own runtime must still catch.
//
// Usage: sharedRuntimeHost FIRST_DLL LIBRARY PROTOTXT CAFFEMODEL IMAGE...
//   FIRST_DLL is loaded before the library; "-" loads none.
// Exit status: 0 all calls made (whatever they answered); 1 a DLL or a call cannot be loaded.
#include <windows.h>

#include <cstdint>
#include <iostream>
#include <stdexcept>
#include <string>

namespace {

using InitSession = std::int32_t (*)(const char*, const char*);
using Predict = std::int32_t (*)(const char*);

template <class Function>
Function loadEntry(HMODULE library, const char* name)
{
    return reinterpret_cast<Function>(reinterpret_cast<void*>(GetProcAddress(library, name)));
}

// After the call, so that the library's own line comes before the answer's.
void printAnswer(const std::string& call, std::int32_t answer)
{
    std::cout << call << " = " << answer << std::endl;
}

std::string ownException()
{
    try {
        throw std::runtime_error("caught");
    } catch (const std::exception& err) {
        return err.what();
    }
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 5) {
        std::cerr << "usage: sharedRuntimeHost FIRST_DLL LIBRARY PROTOTXT CAFFEMODEL IMAGE...\n";
        return 1;
    }
    const std::string firstDll = argv[1];
    if (firstDll != "-" && LoadLibraryA(firstDll.c_str()) == nullptr) {
        std::cerr << "cannot load " << firstDll << "\n";
        return 1;
    }
    HMODULE library = LoadLibraryA(argv[2]);
    const auto initSession = library ? loadEntry<InitSession>(library, "initSession") : nullptr;
    const auto predict = library ? loadEntry<Predict>(library, "predict") : nullptr;
    if (initSession == nullptr || predict == nullptr) {
        std::cerr << "cannot load initSession and predict from " << argv[2] << "\n";
        return 1;
    }
    std::cout << "the host's own exception: " << ownException() << std::endl;
    printAnswer("initSession(missing.prototxt, \"\")", initSession("missing.prototxt", ""));
    printAnswer("initSession(PROTOTXT, CAFFEMODEL)", initSession(argv[3], argv[4]));
    for (int i = 5; i < argc; ++i)
        printAnswer(std::string("predict(") + argv[i] + ")", predict(argv[i]));
    std::cout << "the host's own exception: " << ownException() << std::endl;
    return 0;
}
