# Read by ctest (not by the configure step): registers one test binary's cases in batches, each
# batch one process that runs its cases one after another (`--gtest_filter=A.a:A.b:...`).
# lumora_add_test writes the small file that sets these and includes this one:
#   LUMORA_BATCH_NAME     the binary's target name, the prefix of its tests ("<name>.batch07")
#   LUMORA_BATCH_BIN      the binary
#   LUMORA_BATCH_DIR      the working folder of its tests
#   LUMORA_BATCH_SIZE     cases per batch
#   LUMORA_BATCH_TIMEOUT  seconds a batch may take
#   LUMORA_BATCH_ENV      the tests' environment (a list)
#   LUMORA_BATCH_LIST     where the listing of the binary's cases is kept between runs
# The listing is taken again only when the binary is newer than it. Disabled cases are left out:
# they are children other cases start in processes of their own.
if(NOT EXISTS "${LUMORA_BATCH_BIN}")
  add_test("${LUMORA_BATCH_NAME}_NOT_BUILT" "${LUMORA_BATCH_NAME}_NOT_BUILT")
  return()
endif()

if(NOT EXISTS "${LUMORA_BATCH_LIST}" OR NOT "${LUMORA_BATCH_LIST}" IS_NEWER_THAN "${LUMORA_BATCH_BIN}")
  execute_process(COMMAND env ${LUMORA_BATCH_ENV} "${LUMORA_BATCH_BIN}" --gtest_list_tests
                  WORKING_DIRECTORY "${LUMORA_BATCH_DIR}"
                  TIMEOUT 120
                  RESULT_VARIABLE listed
                  OUTPUT_VARIABLE listing
                  ERROR_QUIET)
  if(NOT listed EQUAL 0)
    # The binary cannot list its cases: a test that lists them again shows why, and fails.
    file(REMOVE "${LUMORA_BATCH_LIST}")
    add_test("${LUMORA_BATCH_NAME}.listing" "${LUMORA_BATCH_BIN}" --gtest_list_tests)
    set_tests_properties("${LUMORA_BATCH_NAME}.listing" PROPERTIES
                         WORKING_DIRECTORY "${LUMORA_BATCH_DIR}" ENVIRONMENT "${LUMORA_BATCH_ENV}")
    return()
  endif()
  file(WRITE "${LUMORA_BATCH_LIST}" "${listing}")
endif()

# GoogleTest lists "Suite." (a parameterised one "Prefix/Suite.  # TypeParam = ...") and under it
# "  Case" (a parameterised one "  Case/0  # GetParam() = ...").
file(STRINGS "${LUMORA_BATCH_LIST}" lines)
set(cases "")
set(suite "")
foreach(line IN LISTS lines)
  if(line MATCHES "^([^ #][^ ]*)\\.( .*)?$")
    set(suite "${CMAKE_MATCH_1}")
  elseif(line MATCHES "^  ([^ ]+)" AND NOT suite STREQUAL "")
    set(test "${CMAKE_MATCH_1}")
    if(NOT suite MATCHES "(^|/)DISABLED_" AND NOT test MATCHES "^DISABLED_")
      list(APPEND cases "${suite}.${test}")
    endif()
  endif()
endforeach()

list(LENGTH cases count)
set(batch 0)
set(start 0)
while(start LESS count)
  math(EXPR batch "${batch} + 1")
  math(EXPR end "${start} + ${LUMORA_BATCH_SIZE}")
  if(end GREATER count)
    set(end ${count})
  endif()
  set(filter "")
  set(i ${start})
  while(i LESS end)
    list(GET cases ${i} case)
    string(APPEND filter ":${case}")
    math(EXPR i "${i} + 1")
  endwhile()
  string(SUBSTRING "${filter}" 1 -1 filter)
  if(batch LESS 10)
    set(name "${LUMORA_BATCH_NAME}.batch0${batch}")
  else()
    set(name "${LUMORA_BATCH_NAME}.batch${batch}")
  endif()
  add_test("${name}" "${LUMORA_BATCH_BIN}" "--gtest_filter=${filter}" --gtest_brief=1)
  set_tests_properties("${name}" PROPERTIES WORKING_DIRECTORY "${LUMORA_BATCH_DIR}"
                       TIMEOUT ${LUMORA_BATCH_TIMEOUT} ENVIRONMENT "${LUMORA_BATCH_ENV}")
  set(start ${end})
endwhile()
