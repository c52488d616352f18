# Runs the layer checks of tests/LayerCheck: for each check, the object library that compiles a
# header of the layer itself must build, and the one that includes a header of a higher layer
# must fail because that header cannot be found.
#   cmake -DBUILD_DIR=... -DCHECKS="name|header,..." -P RunLayerChecks.cmake
set(failures 0)
string(REPLACE "," ";" checks "${CHECKS}")
foreach(check IN LISTS checks)
  string(REPLACE "|" ";" parts "${check}")
  list(GET parts 0 name)
  list(GET parts 1 header)
  execute_process(COMMAND ${CMAKE_COMMAND} --build ${BUILD_DIR} --target layercheck_${name}_own
                  RESULT_VARIABLE own_result OUTPUT_VARIABLE own_out ERROR_VARIABLE own_out)
  if(NOT own_result EQUAL 0)
    message(SEND_ERROR "${name}: the layer's own header does not compile in the check:\n${own_out}")
    math(EXPR failures "${failures} + 1")
    continue()
  endif()
  execute_process(COMMAND ${CMAKE_COMMAND} --build ${BUILD_DIR} --target layercheck_${name}_upward
                  RESULT_VARIABLE up_result OUTPUT_VARIABLE up_out ERROR_VARIABLE up_out)
  string(REPLACE "." "\\." header_re "${header}")
  if(up_result EQUAL 0)
    message(SEND_ERROR "${name}: including ${header} compiled; the layer reaches upward")
    math(EXPR failures "${failures} + 1")
  elseif(NOT up_out MATCHES "${header_re}: No such file or directory")
    message(SEND_ERROR "${name}: failed for another reason than the missing ${header}:\n${up_out}")
    math(EXPR failures "${failures} + 1")
  else()
    message(STATUS "${name}: ${header} is out of reach, as it should be")
  endif()
endforeach()
if(failures GREATER 0)
  message(FATAL_ERROR "${failures} layer check(s) failed")
endif()
