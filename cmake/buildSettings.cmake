# Flags every target of this project links, said once.

# Warnings, for C and C++ alike (gcc, clang and MinGW spell them the same).
add_library(classifierWarnings INTERFACE)
target_compile_options(classifierWarnings INTERFACE $<$<NOT:$<CXX_COMPILER_ID:MSVC>>:-Wall -Wextra>)

# AddressSanitizer and UBSan (gcc), the fuzzing build's instrumentation (clang, for the fuzzers
# and what they link), or ThreadSanitizer (clang); empty otherwise. The library passes it on to whatever links it.
add_library(classifierSanitizers INTERFACE)
if(CLASSIFIER_SANITIZE OR CLASSIFIER_FUZZ)
    target_compile_options(classifierSanitizers INTERFACE
        -fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer
        $<$<BOOL:${CLASSIFIER_FUZZ}>:-fsanitize=fuzzer-no-link>)
    target_link_options(classifierSanitizers INTERFACE -fsanitize=address,undefined)
endif()
if(CLASSIFIER_TSAN)
    target_compile_options(classifierSanitizers INTERFACE -fsanitize=thread -fno-omit-frame-pointer)
    target_link_options(classifierSanitizers INTERFACE -fsanitize=thread)
endif()

# A released binary names no folder of the machine that built it: the source and build folders
# are "." in its messages and debug information (builds for debugging keep the full paths).
add_compile_options($<$<CONFIG:Release>:-ffile-prefix-map=${PROJECT_SOURCE_DIR}=.>
                    $<$<CONFIG:Release>:-ffile-prefix-map=${PROJECT_BINARY_DIR}=.>)

# Hardening, as Debian builds its packages: checked string and memory calls where the compiler
# knows the sizes (which needs optimisation), and every symbol bound at load with the relocations
# then read-only. The sanitizers do their own checking, and the PE format has neither.
if(NOT WIN32 AND NOT (CLASSIFIER_SANITIZE OR CLASSIFIER_FUZZ OR CLASSIFIER_TSAN))
    add_compile_definitions($<$<CONFIG:Release,RelWithDebInfo>:_FORTIFY_SOURCE=2>)
    add_link_options(LINKER:-z,relro LINKER:-z,now)
endif()
