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
