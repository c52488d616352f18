# How the build spends less time: docs/building.md has the figures.
#
# Unity builds: the sources of a target are compiled in batches, each batch one translation
# unit, so the headers every file includes (Qt, the standard library, GoogleTest, the app's own)
# are parsed and their templates instantiated once per batch rather than once per file. A name
# private to a source file (an anonymous namespace or `static`) must therefore be unique in its
# target. LUMORA_UNITY=OFF builds file by file (e.g. to check that each file includes what it
# uses).
option(LUMORA_UNITY "Compile each target's sources in batches (unity build)" ON)
set(LUMORA_UNITY_BATCH 32 CACHE STRING "Sources per unity batch")
if(LUMORA_UNITY)
  set(CMAKE_UNITY_BUILD ON)
  set(CMAKE_UNITY_BUILD_BATCH_SIZE ${LUMORA_UNITY_BATCH})
  # A class of a source file that holds a member of an anonymous-namespace type is reported as if
  # it were in a header once the file is included into a batch; it is still private to the batch.
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    add_compile_options($<$<COMPILE_LANGUAGE:CXX>:-Wno-subobject-linkage>)
  endif()
endif()

# moc of a target runs as soon as its sources are there, not after the libraries it links are
# built (it reads only sources): more of the build can run side by side from the start.
set(CMAKE_AUTOGEN_ORIGIN_DEPENDS OFF)

# A program is linked again when its own objects change, not each time a shared library it
# links is rebuilt: the loader binds it to the new library when it starts. A change inside one
# library then no longer relinks every test binary and benchmark above it.
set(CMAKE_LINK_DEPENDS_NO_SHARED ON)

# Debug information in product code: line tables (enough for stacks, profiles and stepping by
# line) unless LUMORA_DEBUG_INFO=full asks for variables and types too. Full information costs
# about a third of the compile time. Optimisation is untouched: the benchmarks measure this code.
set(LUMORA_DEBUG_INFO "lines" CACHE STRING "Debug information in product code: lines or full")
if(LUMORA_DEBUG_INFO STREQUAL "lines")
  add_compile_options($<$<CONFIG:RelWithDebInfo>:-g1>)
elseif(NOT LUMORA_DEBUG_INFO STREQUAL "full")
  message(FATAL_ERROR "LUMORA_DEBUG_INFO is lines or full, not ${LUMORA_DEBUG_INFO}")
endif()

# The linker: mold where installed (scripts/install-deps installs it), else lld, else the
# system's. Set in the linker flags, so that the configure-time linker checks see it too.
find_program(LUMORA_MOLD mold)
find_program(LUMORA_LLD ld.lld)
if(LUMORA_MOLD)
  set(lumora_linker mold)
elseif(LUMORA_LLD)
  set(lumora_linker lld)
endif()
if(lumora_linker)
  foreach(kind EXE SHARED MODULE)
    string(APPEND CMAKE_${kind}_LINKER_FLAGS " -fuse-ld=${lumora_linker}")
  endforeach()
  message(STATUS "Linking with ${lumora_linker}")
endif()

# lumora_test_code(TARGET): code that only tests (test binaries, their support, the fuzz
# targets' replay programs) is compiled without optimisation and with line tables only: a
# failure's stack still names file and line, and the test code compiles in a fraction of the
# time. What it tests stays optimised as shipped.
function(lumora_test_code name)
  target_compile_options(${name} PRIVATE -O0 -g1)
endfunction()
