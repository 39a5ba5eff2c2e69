# Configures the project with one build setting and fails unless the compile commands define it
# with the value given.
execute_process(
  COMMAND "${CMAKE_COMMAND}" -S "${SOURCE_DIR}" -B "${BINARY_DIR}" -G "${GENERATOR}" -DCMAKE_BUILD_TYPE=Debug
          -DVANDREL_BUILD_TESTS=OFF "-D${SETTING}=${VALUE}"
  RESULT_VARIABLE result
  OUTPUT_QUIET
  ERROR_VARIABLE errors)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "configuring with ${SETTING} failed:\n${errors}")
endif()
if(errors MATCHES "${SETTING}")
  message(FATAL_ERROR "the configure step did not take ${SETTING}:\n${errors}")
endif()
file(READ "${BINARY_DIR}/compile_commands.json" commands)
# The value stands in quotes, escaped for the shell and again for JSON.
string(REGEX REPLACE "[.]" "[.]" value_pattern "${VALUE}")
string(REGEX MATCH "-D${SETTING}=[\\\\\"]+${value_pattern}[\\\\\"]+" found "${commands}")
if(NOT found)
  message(FATAL_ERROR "no compile command defines ${SETTING} as \"${VALUE}\"")
endif()
