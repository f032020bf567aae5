# The self-contained Linux library's static dependencies: the machine's GCC, named by its
# triplet so that the cache key and the build agree on the compiler.
set(CMAKE_C_COMPILER x86_64-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER x86_64-linux-gnu-g++)
