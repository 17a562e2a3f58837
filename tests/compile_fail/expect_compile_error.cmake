# Compiles SOURCE for syntax and meaning only. With a FAULT, passes when
# the compiler refuses the source and its message names the fault; without
# one, passes when the source compiles.
execute_process(
  COMMAND ${COMPILER} -std=c++20 -fsyntax-only -I${INCLUDE} ${SOURCE}
  RESULT_VARIABLE result
  OUTPUT_VARIABLE output
  ERROR_VARIABLE output)
if(FAULT STREQUAL "")
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "${SOURCE} should compile:\n${output}")
  endif()
elseif(result EQUAL 0)
  message(FATAL_ERROR "${SOURCE} compiled; it should fail with ${FAULT}")
elseif(NOT output MATCHES "${FAULT}")
  message(FATAL_ERROR "${SOURCE} failed without naming ${FAULT}:\n${output}")
endif()
