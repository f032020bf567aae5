// 32-bit MinGW code unwinds C++ exceptions with DWARF-2 tables, which each module registers with
// an unwinder when it is loaded. GCC's startup code (crtbegin) registers this DLL's tables with
// MinGW's shared runtime, libgcc_s_dw2-1.dll, whenever that DLL is already in the process, as it
// is in any program built with MinGW's shared C++ runtime. But this DLL throws and catches with
// the unwinder linked into it: that one then finds no tables, and the first exception, however
// well caught inside the library, ends the host in std::terminate (exit status 3). So in that
// case the tables are given to the linked unwinder as well. 64-bit code unwinds through Windows'
// own tables (SEH) and needs none of this.
#if defined(_WIN32) && !defined(__SEH__) && !defined(__USING_SJLJ_EXCEPTIONS__)

#include <windows.h>

extern "C" void __register_frame_info(const void* tables, void* registration);
extern "C" IMAGE_DOS_HEADER __ImageBase;

namespace {

// Marks the section of the unwind tables: it adds no byte to them.
__attribute__((section(".eh_frame"), aligned(4), used)) const char unwindTablesMark[] = {};

// The start of this module's section that holds address.
const void* sectionStart(const void* address)
{
    const char* image = reinterpret_cast<const char*>(&__ImageBase);
    const auto* headers = reinterpret_cast<const IMAGE_NT_HEADERS*>(image + __ImageBase.e_lfanew);
    const IMAGE_SECTION_HEADER* section = IMAGE_FIRST_SECTION(headers);
    const auto offset = static_cast<DWORD>(static_cast<const char*>(address) - image);
    for (WORD i = 0; i < headers->FileHeader.NumberOfSections; ++i, ++section)
        if (offset - section->VirtualAddress < section->Misc.VirtualSize)
            return image + section->VirtualAddress;
    return nullptr;
}

// Runs as the DLL is loaded, under the loader's lock as crtbegin's registration does, so
// GetModuleHandle answers here as it did there. The linked unwinder and the record it keeps
// leave the process with this DLL: nothing needs deregistering.
__attribute__((constructor)) void registerTablesWithLinkedUnwinder()
{
    if (GetModuleHandleA("libgcc_s_dw2-1.dll") == nullptr)
        return;
    // The unwinder's record of one module, libgcc's struct object: six pointers in GCC 12.
    static void* registration[8];
    __register_frame_info(sectionStart(unwindTablesMark), registration);
}

}  // namespace

#endif
