# The local stand-in services (dev/standin): a development build may point every server setting
# left empty at them, so that `make run` signs in and the end-to-end test runs on one machine.
#
# Two ports on 127.0.0.1: the first serves every HTTPS service and the device hub and room
# sockets, the next one the Praxen Hub socket (its address must have the path "/ws" as the
# device hub's does). The program learns them when it starts: VANDREL_STANDIN_PORT in its
# environment names the first, and without it the build's VANDREL_STANDIN_PORT below stands
# (app/src/base/standin_ports.h). The settings therefore carry marks where the ports go, and the
# build's port reaches that one source file only. It depends on the build folder, so two
# checkouts on one machine do not take each other's ports; it stays below Linux's ephemeral
# range, where the port-0 fakes of the tests listen.
#
# The stand-ins serve TLS with a certificate authority of their own, written to
# VANDREL_DEV_CA_FILE; a build that names that file trusts it besides the system's roots. Their
# videos play from their first port, which VANDREL_IM_VOD_PLAYBACK_PORT allows. These settings
# are for development only: a release build refuses them (see the development settings in
# VandrelHelpers.cmake), and the stand-in program is built only with VANDREL_STANDIN.
#
# A Measure build is the program as a Release build compiles it, pointed at the stand-ins: what
# bench/startup/bench_signed_in.py measures, with the stand-ins' large account, so that the
# figures are those of an optimised program rather than a Debug one. It is a build type of its
# own so that the build types packaging uses (Release, RelWithDebInfo, MinSizeRel) go on refusing
# the stand-ins and every development setting.
# (CMake makes an empty cache entry for the flags of a build type it does not know; these
# variables stand over it.)
foreach(flags IN ITEMS CMAKE_CXX_FLAGS CMAKE_EXE_LINKER_FLAGS CMAKE_SHARED_LINKER_FLAGS CMAKE_MODULE_LINKER_FLAGS)
  set(${flags}_MEASURE "${${flags}_RELEASE}")
endforeach()

string(TOUPPER "${CMAKE_BUILD_TYPE}" vandrel_standin_build_type)
if(vandrel_standin_build_type MATCHES "^(DEBUG|MEASURE)$")
  set(vandrel_standin_default ON)
else()
  set(vandrel_standin_default OFF)
endif()
option(VANDREL_STANDIN "Point the server settings left empty at the local stand-in services (Debug and Measure builds only)"
  ${vandrel_standin_default})

if(VANDREL_STANDIN)
  if(vandrel_standin_build_type MATCHES "^(RELEASE|RELWITHDEBINFO|MINSIZEREL)$")
    message(FATAL_ERROR "VANDREL_STANDIN points the program at local stand-in services; a ${CMAKE_BUILD_TYPE} build must not carry it")
  elseif(vandrel_standin_build_type STREQUAL "")
    message(FATAL_ERROR "VANDREL_STANDIN points the program at local stand-in services; a build without a build type must not carry it (configure with -DCMAKE_BUILD_TYPE=Debug or Measure)")
  endif()

  string(MD5 vandrel_standin_hash "${CMAKE_BINARY_DIR}")
  string(SUBSTRING "${vandrel_standin_hash}" 0 4 vandrel_standin_hash)
  math(EXPR vandrel_standin_port_default "20000 + ((0x${vandrel_standin_hash} % 1200) * 10)")
  set(VANDREL_STANDIN_PORT "${vandrel_standin_port_default}" CACHE STRING
    "First of the two loopback ports of the local stand-in services")
  if(NOT VANDREL_STANDIN_PORT MATCHES "^[1-9][0-9]*$" OR VANDREL_STANDIN_PORT GREATER 65534)
    message(FATAL_ERROR "VANDREL_STANDIN_PORT must be a port from 1 to 65534, not \"${VANDREL_STANDIN_PORT}\"")
  endif()
  # What marks the two ports in a setting (replaced when the program starts).
  set(vandrel_standin_port "{standin-port}")
  set(vandrel_standin_praxen_port "{standin-praxen-port}")

  set(vandrel_standin_origin "https://127.0.0.1:${vandrel_standin_port}")
  # What each server setting becomes when it is left empty; the others keep the code's defaults.
  set(vandrel_standin_VANDREL_HUB_URL "wss://127.0.0.1:${vandrel_standin_port}/ws")
  set(vandrel_standin_VANDREL_PRAXEN_HUB_URL "wss://127.0.0.1:${vandrel_standin_praxen_port}/ws")
  set(vandrel_standin_VANDREL_IM_BASE_URL "${vandrel_standin_origin}/im")
  set(vandrel_standin_VANDREL_IM_DOCUMENT_DOMAINS "127.0.0.1")
  # Their sample video plays from their own port, which only a development build may allow.
  set(vandrel_standin_VANDREL_IM_VOD_PLAYBACK_DOMAIN "127.0.0.1")
  set(vandrel_standin_VANDREL_IM_VOD_PLAYBACK_PORT "${vandrel_standin_port}")
  set(vandrel_standin_VANDREL_DOC_SERVICE_BASE_URLS "${vandrel_standin_origin}/doc/")
  set(vandrel_standin_VANDREL_CONFC_BASE_URL "${vandrel_standin_origin}/confc/")
  # A host name, not an address: the Pellum AI service keeps history only for a named gateway.
  set(vandrel_standin_VANDREL_PELLUM_GATEWAY_URL "https://localhost:${vandrel_standin_port}/pellum/api.do")
  set(vandrel_standin_VANDREL_DOVETTA_WHOLESALE_BASE_URL "${vandrel_standin_origin}/pellum/")
  set(vandrel_standin_VANDREL_PELLUM_AI_BASE_URL "${vandrel_standin_origin}")
  set(vandrel_standin_VANDREL_DOVETTA_SERVICE_URL "${vandrel_standin_origin}")
  set(vandrel_standin_VANDREL_DEV_CA_FILE "${CMAKE_BINARY_DIR}/standin/ca.pem")

  # Every file may ask whether the program is one pointed at the stand-ins (the same in every
  # build folder); only app/src/base/standin_ports.cpp has the build's port.
  target_compile_definitions(vandrel_flags INTERFACE VANDREL_STANDIN_BUILD)
  set(vandrel_standin_port_definitions VANDREL_STANDIN_DEFAULT_PORT=${VANDREL_STANDIN_PORT})
else()
  set(vandrel_standin_port_definitions "")
endif()
