# lumora_add_library(NAME [SHARED|STATIC] DIR dir | DIRS dir... [PUBLIC_INCLUDE dir...]
#                    [LIBS ...] [PRIVATE_LIBS ...] [EXCLUDE regex...])
# Builds one library from every source under its folders (recursively; a folder that does not
# exist yet is skipped), so adding a class never touches a CMakeLists. Headers are found by their
# folder: the include roots are the folders given and every subfolder holding a header, as the
# app's own sources use plain "KVFoo.h" includes. With PUBLIC_INCLUDE only those folders are
# offered to the library's users; the others stay private to it.
#
# A shared library must resolve every symbol it uses from itself and what it links (no
# undefined symbols): code of a higher layer reached through a hand-written declaration is a
# link error, as an include of it is a compile error.
# A shared library's calls and vtable entries to its own functions are bound when it is linked
# rather than looked up by name when a program starts (-Bsymbolic-functions): the look-ups of
# symbols are the larger part of loading the app's libraries. Data (inline variables and the
# statics of inline functions) stays shared across libraries as before.
function(lumora_bind_functions_locally name)
  if(NOT LUMORA_SANITIZE AND NOT LUMORA_FUZZ)
    target_link_options(${name} PRIVATE -Wl,-Bsymbolic-functions)
  endif()
  lumora_pack_relocations(${name})
endfunction()

# The load-time relocations that only add the load address (most of them: vtables, string
# tables, function pointers) are stored packed, a few bytes per page rather than 24 bytes each
# (DT_RELR, read by glibc 2.36 and later): less of each file to read and keep at start. Asked of
# the system's linker, which links what ships (cmake/BuildSpeed.cmake).
include(CheckLinkerFlag)
check_linker_flag(CXX "-Wl,-z,pack-relative-relocs" LUMORA_LINKER_PACKS_RELOCATIONS)
function(lumora_pack_relocations name)
  if(LUMORA_LINKER_PACKS_RELOCATIONS AND NOT LUMORA_FUZZ)
    target_link_options(${name} PRIVATE -Wl,-z,pack-relative-relocs)
  endif()
endfunction()

# Each function of our libraries is compiled into a section of its own, so that the program can
# leave out what it never reaches (lumora_link_statically); the shared forms are linked as before.
function(lumora_function_sections name)
  target_compile_options(${name} PRIVATE -ffunction-sections)
endfunction()

function(lumora_add_library name)
  cmake_parse_arguments(ARG "SHARED;STATIC" "DIR" "DIRS;PUBLIC_INCLUDE;LIBS;PRIVATE_LIBS;EXCLUDE" ${ARGN})
  set(roots)
  foreach(d IN LISTS ARG_DIR ARG_DIRS)
    if(IS_DIRECTORY ${d})
      list(APPEND roots ${d})
    endif()
  endforeach()
  set(srcs)
  foreach(d IN LISTS roots)
    file(GLOB_RECURSE found CONFIGURE_DEPENDS ${d}/*.cpp ${d}/*.h ${d}/*.hpp ${d}/*.c)
    list(APPEND srcs ${found})
  endforeach()
  foreach(ex IN LISTS ARG_EXCLUDE)
    list(FILTER srcs EXCLUDE REGEX "${ex}")
  endforeach()
  if(ARG_STATIC)
    add_library(${name} STATIC ${srcs})
  else()
    add_library(${name} SHARED ${srcs})
    # Clang does not link the sanitizer runtimes into shared libraries, so their symbols stay
    # undefined there by design.
    if(NOT LUMORA_FUZZ AND NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
      target_link_options(${name} PRIVATE -Wl,--no-undefined)
    endif()
    lumora_bind_functions_locally(${name})
  endif()
  lumora_function_sections(${name})
  set(dirs ${roots})
  foreach(f IN LISTS srcs)
    if(f MATCHES "\\.(h|hpp)$")
      get_filename_component(d ${f} DIRECTORY)
      list(APPEND dirs ${d})
    endif()
  endforeach()
  list(REMOVE_DUPLICATES dirs)
  if(ARG_PUBLIC_INCLUDE)
    list(REMOVE_ITEM dirs ${ARG_PUBLIC_INCLUDE})
    target_include_directories(${name} PUBLIC ${ARG_PUBLIC_INCLUDE})
    if(dirs)
      target_include_directories(${name} PRIVATE ${dirs})
    endif()
  else()
    target_include_directories(${name} PUBLIC ${dirs})
  endif()
  target_link_libraries(${name} PUBLIC ${ARG_LIBS})
  if(ARG_PRIVATE_LIBS)
    target_link_libraries(${name} PRIVATE ${ARG_PRIVATE_LIBS})
  endif()
  set_property(TARGET ${name} PROPERTY LUMORA_SOURCES ${srcs})

  # ${name}_static: the settings a program needs to carry this library in itself (its objects
  # come through lumora_link_statically): its users' include folders and what it links, each of
  # our libraries in its static form too when it has one (the platform library has none: it
  # stays shared). LUMORA_OBJECT_ORDER lists this library and those static forms, the ones it
  # builds on first, so that their static constructors run in the order the shared forms ran them.
  add_library(${name}_static INTERFACE)
  target_include_directories(${name}_static INTERFACE $<TARGET_PROPERTY:${name},INTERFACE_INCLUDE_DIRECTORIES>)
  set(order)
  foreach(lib IN LISTS ARG_LIBS ARG_PRIVATE_LIBS)
    if(TARGET ${lib}_static)
      target_link_libraries(${name}_static INTERFACE ${lib}_static)
      get_target_property(lib_order ${lib}_static LUMORA_OBJECT_ORDER)
      list(APPEND order ${lib_order})
    else()
      target_link_libraries(${name}_static INTERFACE ${lib})
    endif()
  endforeach()
  list(APPEND order ${name})
  list(REMOVE_DUPLICATES order)
  set_property(TARGET ${name}_static PROPERTY LUMORA_OBJECT_ORDER ${order})
endfunction()

# lumora_add_test(NAME DIR dir LIBS ...): one GoogleTest binary from every source under DIR.
# Each test case is a CTest test of its own ("<binary>.<Suite>.<Case>"), so `ctest -j` spreads
# the suite over the cores and every case starts in a fresh process; with LUMORA_TEST_BATCH above
# 1 (the sanitizer builds) a test is a batch of that many cases ("<binary>.batch07"), one process.
# The cases are listed when ctest runs (not at build time: a build runs no test binary), again
# only after a relink.
function(lumora_add_test name)
  cmake_parse_arguments(ARG "" "DIR;TIMEOUT" "LIBS" ${ARGN})
  file(GLOB_RECURSE srcs CONFIGURE_DEPENDS ${ARG_DIR}/*.cpp ${ARG_DIR}/*.h)
  if(NOT srcs)
    return()
  endif()
  add_executable(${name} ${srcs})
  lumora_test_code(${name})
  target_link_libraries(${name} PRIVATE LumoraTestSupport ${ARG_LIBS})
  add_dependencies(${name} AppBundle)
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 300)
  endif()
  set(env "QT_QPA_PLATFORM=offscreen;LUMORA_BUNDLE=${LUMORA_APP_BUNDLE_DIR}")
  if(LUMORA_TEST_BATCH GREATER 1)
    # Cases in batches, each batch one process (cmake/TestBatches.cmake, read by ctest). A batch
    # is bounded by four cases' time: most cases end in seconds, and a hang still ends the batch.
    math(EXPR batch_timeout "${ARG_TIMEOUT} * 4")
    set(include_file "${CMAKE_CURRENT_BINARY_DIR}/${name}_batches.cmake")
    file(GENERATE OUTPUT "${include_file}" CONTENT
"set(LUMORA_BATCH_NAME [==[${name}]==])
set(LUMORA_BATCH_BIN [==[$<TARGET_FILE:${name}>]==])
set(LUMORA_BATCH_DIR [==[${CMAKE_CURRENT_BINARY_DIR}]==])
set(LUMORA_BATCH_SIZE ${LUMORA_TEST_BATCH})
set(LUMORA_BATCH_TIMEOUT ${batch_timeout})
set(LUMORA_BATCH_ENV [==[${env}]==])
set(LUMORA_BATCH_LIST [==[${CMAKE_CURRENT_BINARY_DIR}/${name}_cases.txt]==])
include([==[${PROJECT_SOURCE_DIR}/cmake/TestBatches.cmake]==])
")
    set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${include_file}")
    return()
  endif()
  gtest_discover_tests(${name}
    TEST_PREFIX "${name}."
    EXTRA_ARGS --gtest_brief=1
    DISCOVERY_MODE PRE_TEST
    # Listing starts the binary (an offscreen application); a loaded machine may be slow at it.
    DISCOVERY_TIMEOUT 120
    PROPERTIES TIMEOUT ${ARG_TIMEOUT}
               ENVIRONMENT "${env}")
endfunction()

# lumora_link_statically(PROGRAM LIB): PROGRAM carries LIB and the libraries above the platform
# that LIB builds on in itself, from the objects their shared forms are built from (compiled once).
function(lumora_link_statically program lib)
  get_target_property(order ${lib}_static LUMORA_OBJECT_ORDER)
  foreach(l IN LISTS order)
    target_sources(${program} PRIVATE $<TARGET_OBJECTS:${l}>)
  endforeach()
  target_link_libraries(${program} PRIVATE ${lib}_static)
  # The program exports nothing, so code and data none of it reaches are left out.
  target_link_options(${program} PRIVATE -Wl,--gc-sections)
  lumora_pack_relocations(${program})
endfunction()
