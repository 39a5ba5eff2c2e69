# Configures a release build as packaging does and fails if anything of the local stand-in
# services reaches it: their program, their addresses, the trust in their certificate authority,
# the port their videos play from or the reading of their port from the environment.
execute_process(
  COMMAND "${CMAKE_COMMAND}" -S "${SOURCE_DIR}" -B "${BINARY_DIR}" -G "${GENERATOR}" -DCMAKE_BUILD_TYPE=${BUILD_TYPE}
          -DVANDREL_BUILD_TESTS=OFF
  RESULT_VARIABLE result
  OUTPUT_QUIET
  ERROR_VARIABLE errors)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "configuring a ${BUILD_TYPE} build failed:\n${errors}")
endif()
file(READ "${BINARY_DIR}/compile_commands.json" commands)
# VANDREL_STANDIN_BUILD is what compiles the reading of the stand-ins' port from the environment
# (app/src/base/standin_ports.h): without it the program has no such path.
foreach(forbidden IN ITEMS "dev/standin" "VANDREL_DEV_CA_FILE" "VANDREL_IM_VOD_PLAYBACK_PORT" "127.0.0.1"
        "VANDREL_STANDIN_BUILD" "VANDREL_STANDIN_DEFAULT_PORT" "standin-port")
  string(FIND "${commands}" "${forbidden}" at)
  if(NOT at EQUAL -1)
    message(FATAL_ERROR "a ${BUILD_TYPE} build compiles with \"${forbidden}\"")
  endif()
endforeach()
file(GLOB_RECURSE build_files "${BINARY_DIR}/*.ninja" "${BINARY_DIR}/Makefile")
foreach(build_file IN LISTS build_files)
  file(STRINGS "${build_file}" mentions REGEX "vandrel_standin")
  if(mentions)
    message(FATAL_ERROR "a ${BUILD_TYPE} build has the stand-in program (${build_file})")
  endif()
endforeach()
