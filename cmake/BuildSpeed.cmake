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

# The linker of the programs that only test or measure (test binaries, fuzz replays,
# benchmarks): mold where installed (scripts/install-deps installs it), else lld. They are most
# of the links. What ships (the app, its libraries and modules, lumora-server) keeps the system's
# linker, which packs its relocations in the form glibc reads (mold 1.10 leaves out the version
# mark such files need, lld 14 cannot pack them), so the app starts as it did.
find_program(LUMORA_MOLD mold)
find_program(LUMORA_LLD ld.lld)
if(LUMORA_MOLD)
  set(lumora_linker mold)
elseif(LUMORA_LLD)
  set(lumora_linker lld)
endif()
function(lumora_fast_link name)
  if(lumora_linker)
    target_link_options(${name} PRIVATE -fuse-ld=${lumora_linker})
  endif()
endfunction()

# lumora_test_code(TARGET): code that only tests (test binaries, their support, the fuzz
# targets' replay programs) is compiled without optimisation and with line tables only: a
# failure's stack still names file and line, and the test code compiles in a fraction of the
# time. What it tests stays optimised as shipped.
#
# In the AddressSanitizer build the test code is compiled with AddressSanitizer but without
# UndefinedBehaviorSanitizer: the product's own objects keep both, and the checks UBSan adds to
# unoptimised test code (GoogleTest's and Qt's templates, every pointer it follows) cost more
# than a third of each test batch's compile time. What is given up: the test code itself, and an
# inline product function whose copy from a test binary is the one the loader binds.
function(lumora_test_code name)
  target_compile_options(${name} PRIVATE -O0 -g1)
  if(LUMORA_SANITIZE STREQUAL "address")
    target_compile_options(${name} PRIVATE -fno-sanitize=undefined,float-cast-overflow)
  endif()
  get_target_property(type ${name} TYPE)
  if(type STREQUAL "EXECUTABLE")
    lumora_fast_link(${name})
  endif()
endfunction()
