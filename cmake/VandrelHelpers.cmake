# Compiler flags every target of this project shares.
add_library(vandrel_flags INTERFACE)
target_compile_options(vandrel_flags INTERFACE -Wall -Wextra -Wno-missing-field-initializers)
target_compile_definitions(vandrel_flags INTERFACE
  QT_DISABLE_DEPRECATED_BEFORE=0x060000
  VANDREL_VERSION="${PROJECT_VERSION}" VANDREL_BUILD_NUMBER="${VANDREL_BUILD_NUMBER}")
if(VANDREL_SANITIZE)
  # Line tables are all a sanitizer report needs to name file and line; full debug information
  # made the test build several times larger on disk and slower to link.
  target_compile_options(vandrel_flags INTERFACE -fsanitize=address,undefined -fno-omit-frame-pointer
    -fno-sanitize-recover=undefined -gline-tables-only)
  # clang 14 cannot emit the function-type checks of coroutine frames ("cannot represent a
  # difference across sections").
  if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    target_compile_options(vandrel_flags INTERFACE -fno-sanitize=function)
  endif()
  target_link_options(vandrel_flags INTERFACE -fsanitize=address,undefined)
endif()
if(VANDREL_BUILD_FUZZ)
  # Coverage for libFuzzer on every library the targets link. clang 14 reports the coroutine
  # frames' indirect calls as function-type mismatches, hence no -fsanitize=function.
  target_compile_options(vandrel_flags INTERFACE -fsanitize=fuzzer-no-link,address,undefined
    -fno-sanitize=function -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  target_link_options(vandrel_flags INTERFACE -fsanitize=address,undefined)
endif()

# vandrel_add_layer(<target> DIR <dir> [LIBS <lib>...] [EXCLUDE <file>...])
# One static library per layer, built from every source under its folder, as a unity build:
# a layer's sources share few headers with other layers but many among themselves.
function(vandrel_add_layer target)
  cmake_parse_arguments(ARG "" "DIR" "LIBS;EXCLUDE" ${ARGN})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS
    "${CMAKE_CURRENT_SOURCE_DIR}/${ARG_DIR}/*.cpp" "${CMAKE_CURRENT_SOURCE_DIR}/${ARG_DIR}/*.h")
  foreach(excluded IN LISTS ARG_EXCLUDE)
    list(REMOVE_ITEM sources "${CMAKE_CURRENT_SOURCE_DIR}/${excluded}")
  endforeach()
  if(NOT sources)
    set(stub "${CMAKE_CURRENT_BINARY_DIR}/${target}_empty.cpp")
    file(WRITE "${stub}" "// intentionally empty: this layer has no sources yet\n")
    list(APPEND sources "${stub}")
  endif()
  add_library(${target} STATIC ${sources})
  set_target_properties(${target} PROPERTIES UNITY_BUILD ${VANDREL_UNITY_BUILD} UNITY_BUILD_BATCH_SIZE 16)
  target_link_libraries(${target} PUBLIC vandrel_flags ${ARG_LIBS})
  # A section per function, so the application library's link can place the functions a start
  # runs side by side (app/startup_symbol_order.txt).
  target_compile_options(${target} PRIVATE -ffunction-sections)
endfunction()

# vandrel_scaled_timeout(<out> <seconds>)
# A CTest time-out stretched by VANDREL_TEST_TIME_SCALE as the configure finds it in its
# environment (`make test` configures each time it runs): the one setting that stretches every
# bound of the tests (tests/fakes/wait_bounds.h). A time-out only guards against a hang.
function(vandrel_scaled_timeout out seconds)
  set(scale "$ENV{VANDREL_TEST_TIME_SCALE}")
  string(STRIP "${scale}" scale)
  # In thousandths, since CMake counts in integers.
  set(thousandths 1000)
  if(scale MATCHES "^([0-9]+)(\\.([0-9]+))?$")
    set(whole "${CMAKE_MATCH_1}")
    string(SUBSTRING "${CMAKE_MATCH_3}000" 0 3 fraction)
    math(EXPR candidate "${whole} * 1000 + 1${fraction} - 1000")
    if(candidate GREATER 0 AND candidate LESS_EQUAL 1000000)
      set(thousandths ${candidate})
    endif()
  endif()
  get_property(warned GLOBAL PROPERTY VANDREL_TIME_SCALE_WARNED)
  if(NOT warned AND NOT scale STREQUAL "" AND thousandths EQUAL 1000 AND NOT scale MATCHES "^1(\\.0*)?$")
    message(WARNING "VANDREL_TEST_TIME_SCALE=${scale} is not a positive number; the time-outs stay as written")
    set_property(GLOBAL PROPERTY VANDREL_TIME_SCALE_WARNED TRUE)
  endif()
  math(EXPR scaled "(${seconds} * ${thousandths} + 999) / 1000")
  set(${out} ${scaled} PARENT_SCOPE)
endfunction()

# vandrel_add_test(<name> SOURCES <src>... [LIBS <lib>...] [LABELS <label>...] [TIMEOUT <s>]
#                  [STANDALONE] [SCENE_GRAPHS])
# A Qt Test case registered with CTest; runs headless, in a process of its own.
#
# SCENE_GRAPHS registers the case twice, since the program draws with Qt Quick's software
# scene graph where no GPU is usable and with OpenGL elsewhere: <name> runs with
# VANDREL_TEST_SCENE_GRAPH=software, <name>_opengl with VANDREL_TEST_SCENE_GRAPH=opengl
# (tests/fakes/scene_graph_run.h reads it). Every case that looks at pixels takes it.
#
# The cases of one folder are compiled together, as a unity build: a test file spends most of
# its compile time on the same Qt, QCoro and JSON headers, so compiling a folder's files together
# costs about half as much. The folders of one layer's tests (tests/ui/…, tests/state/…, the
# layers of VANDREL_TEST_LAYER_GROUPS) then link into one program: every program of a layer
# carries the whole static layer beneath it, a few hundred megabytes under the sanitizers, and
# one program per folder filled the disk and spent the build's time linking copies. Each case
# still runs alone: CTest starts the program with the case's name
# (tests/fakes/grouped/grouped_qtest.h turns QTEST_MAIN into a registration), so case names are
# unique within a program. Two test files of one folder must not define the same name in an
# anonymous namespace, and two files of one program none outside one. STANDALONE keeps a case in
# a program of its own (cases that need target settings of their own, or compile sources of the
# application into themselves).
function(vandrel_add_test name)
  cmake_parse_arguments(ARG "STANDALONE;SCENE_GRAPHS" "TIMEOUT" "SOURCES;LIBS;LABELS" ${ARGN})
  if(NOT ARG_TIMEOUT)
    # A case that draws renders every frame on the processor (Mesa's software rasteriser for
    # OpenGL); several of them beside a build can take minutes where alone they take seconds.
    # Either waits up to half a minute for a thing that does not come before it fails. The
    # time-out only stops a hang: on a machine four times oversubscribed, a view test that takes
    # a minute alone under the sanitizers takes five.
    if(ARG_SCENE_GRAPHS)
      set(ARG_TIMEOUT 900)
    else()
      set(ARG_TIMEOUT 600)
    endif()
  endif()
  vandrel_scaled_timeout(ARG_TIMEOUT ${ARG_TIMEOUT})
  if(ARG_STANDALONE OR NOT VANDREL_GROUP_TESTS)
    add_executable(${name} ${ARG_SOURCES})
    target_link_libraries(${name} PRIVATE vandrel_flags Qt6::Test ${ARG_LIBS})
    set(command ${name})
  else()
    # The case is found in its program by the file that holds its QTEST_MAIN: the first source.
    list(GET ARG_SOURCES 0 main_source)
    get_filename_component(case "${main_source}" NAME_WE)
    _vandrel_test_group_name(group)
    _vandrel_test_unity_name(unity)
    foreach(source IN LISTS ARG_SOURCES)
      get_filename_component(source "${source}" ABSOLUTE)
      # The folder's unity batch, recorded in the order the folder names its sources.
      set_property(GLOBAL APPEND PROPERTY VANDREL_TEST_GROUP_SOURCES_${group} "${source}")
      set_property(GLOBAL APPEND PROPERTY VANDREL_TEST_GROUP_UNITS_${group} "${unity}")
    endforeach()
    set_property(GLOBAL APPEND PROPERTY VANDREL_TEST_GROUP_LIBS_${group} ${ARG_LIBS})
    get_property(deferred GLOBAL PROPERTY VANDREL_TEST_GROUP_DEFERRED_${group})
    if(NOT deferred)
      set_property(GLOBAL PROPERTY VANDREL_TEST_GROUP_DEFERRED_${group} TRUE)
      _vandrel_test_group_output_dir(output_dir)
      # A deferred call reads its variables when it runs, so the values go in as text now.
      cmake_language(EVAL CODE "cmake_language(DEFER DIRECTORY [[${PROJECT_SOURCE_DIR}]] CALL _vandrel_finish_test_group [[${group}]] [[${output_dir}]])")
    endif()
    set(command ${group} ${case})
  endif()
  # Qt Test's own watchdog ends a test function after five minutes, all its data rows together:
  # a long table of view cases on a busy machine passes that with nothing hung. The case's own
  # time-out is the one bound.
  math(EXPR function_timeout_ms "${ARG_TIMEOUT} * 1000")
  set(environment "QTEST_FUNCTION_TIMEOUT=${function_timeout_ms};QT_QPA_PLATFORM=offscreen;QT_LOGGING_RULES=qt.qpa.*=false;ASAN_OPTIONS=detect_leaks=1:abort_on_error=0;LSAN_OPTIONS=suppressions=${PROJECT_SOURCE_DIR}/tests/lsan.supp:print_suppressions=0;UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1")
  set(runs ${name})
  if(ARG_SCENE_GRAPHS)
    list(APPEND environment "VANDREL_TEST_SCENE_GRAPH=software")
    list(APPEND runs ${name}_opengl)
  endif()
  foreach(run IN LISTS runs)
    add_test(NAME ${run} COMMAND ${command})
    set(run_environment ${environment})
    if(run STREQUAL "${name}_opengl")
      list(TRANSFORM run_environment REPLACE "^VANDREL_TEST_SCENE_GRAPH=software$" "VANDREL_TEST_SCENE_GRAPH=opengl")
      # The software rasteriser draws on threads of its own: counted as two, fewer of these
      # run at once.
      set_tests_properties(${run} PROPERTIES PROCESSORS 2)
    endif()
    set_tests_properties(${run} PROPERTIES
      TIMEOUT ${ARG_TIMEOUT}
      LABELS "${ARG_LABELS}"
      ENVIRONMENT "${run_environment}")
  endforeach()
endfunction()

# The layers whose test folders share one program (tests/ui/room -> tests_ui); a folder of any
# other area has a program of its own (tests/host/update -> tests_host_update), since those link
# different things (the host, the application library itself).
set(VANDREL_TEST_LAYER_GROUPS base records net state ui)

function(_vandrel_test_folder out)
  file(RELATIVE_PATH rel "${PROJECT_SOURCE_DIR}" "${CMAKE_CURRENT_SOURCE_DIR}")
  set(${out} "${rel}" PARENT_SCOPE)
endfunction()

function(_vandrel_test_group_name out)
  _vandrel_test_folder(rel)
  string(REPLACE "/" ";" parts "${rel}")
  list(LENGTH parts depth)
  if(depth GREATER 1)
    list(GET parts 1 layer)
    if(layer IN_LIST VANDREL_TEST_LAYER_GROUPS)
      set(rel "tests/${layer}")
    endif()
  endif()
  string(MAKE_C_IDENTIFIER "${rel}" id)
  set(${out} ${id} PARENT_SCOPE)
endfunction()

# Where the program lands: its layer's folder of the build (build/test/tests/ui/tests_ui).
function(_vandrel_test_group_output_dir out)
  _vandrel_test_folder(rel)
  if(rel MATCHES "^tests/([a-z]+)(/|$)" AND CMAKE_MATCH_1 IN_LIST VANDREL_TEST_LAYER_GROUPS)
    set(${out} "${PROJECT_BINARY_DIR}/tests/${CMAKE_MATCH_1}" PARENT_SCOPE)
  else()
    set(${out} "${CMAKE_CURRENT_BINARY_DIR}" PARENT_SCOPE)
  endif()
endfunction()

# The unity batch a folder's sources go into: the folder's own, so a batch holds the files it
# held when each folder had a program of its own.
function(_vandrel_test_unity_name out)
  _vandrel_test_folder(rel)
  string(MAKE_C_IDENTIFIER "${rel}" id)
  set(${out} ${id} PARENT_SCOPE)
endfunction()

# Runs once the whole tree has been read (in the top folder's scope): the program of a group.
function(_vandrel_finish_test_group group output_dir)
  get_property(sources GLOBAL PROPERTY VANDREL_TEST_GROUP_SOURCES_${group})
  get_property(units GLOBAL PROPERTY VANDREL_TEST_GROUP_UNITS_${group})
  get_property(libs GLOBAL PROPERTY VANDREL_TEST_GROUP_LIBS_${group})
  # Batches of 16 files of one folder, as CMake's own batching made them: files compiled
  # together keep the same neighbours.
  set(program_sources)
  set(seen)
  set(counts)
  list(LENGTH sources count)
  math(EXPR last "${count} - 1")
  foreach(index RANGE ${last})
    list(GET sources ${index} source)
    list(GET units ${index} unit)
    if(source IN_LIST seen)
      continue()
    endif()
    list(APPEND seen "${source}")
    list(APPEND program_sources "${source}")
    if(source MATCHES "\\.cpp$")
      get_property(in_unit GLOBAL PROPERTY VANDREL_TEST_UNIT_COUNT_${unit})
      if(NOT in_unit)
        set(in_unit 0)
      endif()
      math(EXPR batch "${in_unit} / 16")
      math(EXPR in_unit "${in_unit} + 1")
      set_property(GLOBAL PROPERTY VANDREL_TEST_UNIT_COUNT_${unit} ${in_unit})
      set_source_files_properties("${source}" PROPERTIES UNITY_GROUP "${unit}_${batch}")
    endif()
  endforeach()
  list(REMOVE_DUPLICATES libs)
  # Every grouped program shares one main(), compiled once.
  if(NOT TARGET vandrel_grouped_test_main)
    add_library(vandrel_grouped_test_main OBJECT "${PROJECT_SOURCE_DIR}/tests/fakes/grouped/grouped_qtest_main.cpp")
    target_link_libraries(vandrel_grouped_test_main PRIVATE vandrel_flags)
  endif()
  add_executable(${group} ${program_sources} $<TARGET_OBJECTS:vandrel_grouped_test_main>)
  target_link_libraries(${group} PRIVATE vandrel_flags Qt6::Test ${libs})
  set_target_properties(${group} PROPERTIES RUNTIME_OUTPUT_DIRECTORY "${output_dir}")
  # One translation unit holds several test files, so a type of one file's anonymous namespace
  # captured in another's inline code is not the cross-unit hazard GCC warns of.
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    target_compile_options(${group} PRIVATE -Wno-subobject-linkage)
  endif()
  # The registration header goes into the unity sources only: as a target-wide forced include
  # it would make every generated file of the target (moc's among them) parse Qt Test.
  set_target_properties(${group} PROPERTIES UNITY_BUILD ON UNITY_BUILD_MODE GROUP
    UNITY_BUILD_CODE_BEFORE_INCLUDE "#include \"${PROJECT_SOURCE_DIR}/tests/fakes/grouped/grouped_qtest.h\"")
endfunction()

include("${CMAKE_CURRENT_LIST_DIR}/VandrelStandin.cmake")

# Build-time service settings. Empty leaves the default written in the code (placeholders
# for development) or, with VANDREL_STANDIN, the local stand-in's address; a release build
# names the real services here.
set(vandrel_service_settings
  VANDREL_HUB_URL "Device hub address, which also gives the hub sign-in origin"
  VANDREL_PRAXEN_HUB_URL "Praxen Hub agent-service address of the CRM assistant (wss, path /ws)"
  VANDREL_IM_BASE_URL "IM service base address (empty: messaging off)"
  VANDREL_IM_DOCUMENT_DOMAINS "Comma-separated document-service domains files may come from"
  VANDREL_IM_VOD_PLAYBACK_DOMAIN "Video playback domain videos may come from"
  VANDREL_VOD_SIGNATURE_HOST "Host of the maker's video upload signature service"
  VANDREL_VOD_SIGNATURE_URL "Full video upload signature address (https, on the signature host); empty uses the default"
  VANDREL_VOD_SIGNATURE_API_KEY "API key of the video upload signature call; empty keeps the built-in one"
  VANDREL_VOD_API_BASE_URL "Tencent Cloud VOD upload API base address (https, no trailing slash)"
  VANDREL_VOD_COS_DOMAIN "Public domain of the object storage that receives the videos"
  VANDREL_DOC_SERVICE_BASE_URLS "Comma-separated document-service base addresses, tried in order (https, path /doc/)"
  VANDREL_PROVIDER "Fixed business provider (dovetta, pellum or crm), empty lets the user choose"
  VANDREL_APP_REVIEW_MOBILE "Phone number of the app-review sign-in"
  VANDREL_CONFC_BASE_URL "Configuration-centre base address (path /confc/), for the Pellum and garment sign-ins"
  VANDREL_DOVETTA_SERVICE_URL "Shop-diary service origin of the Dovetta sign-in"
  VANDREL_DOVETTA_WHOLESALE_BASE_URL "Wholesale server address sent with every Dovetta sign-in (path /pellum/)"
  VANDREL_PELLUM_GATEWAY_URL "Wholesale gateway address of garment sign-ins (path /pellum/api.do)"
  VANDREL_PELLUM_AI_BASE_URL "Pellum AI service origin of the Pellum assistant and its history (https, no path)"
  VANDREL_LEGAL_DOCUMENTS_HOST "Host of the service agreement and the privacy policy, opened over https")
# The video playback settings are read by the URL allow-lists alone: they go to that one file
# (app/CMakeLists.txt) instead of every target, so that a development build's playback address
# does not recompile the whole program.
set(vandrel_vod_playback_settings VANDREL_IM_VOD_PLAYBACK_DOMAIN VANDREL_IM_VOD_PLAYBACK_PORT)
set(vandrel_vod_playback_definitions "")
while(vandrel_service_settings)
  list(POP_FRONT vandrel_service_settings name doc)
  set(${name} "" CACHE STRING "${doc}")
  set(value "${${name}}")
  if(value STREQUAL "" AND VANDREL_STANDIN)
    set(value "${vandrel_standin_${name}}")
  endif()
  if(NOT value STREQUAL "" AND name IN_LIST vandrel_vod_playback_settings)
    list(APPEND vandrel_vod_playback_definitions ${name}="${value}")
  elseif(NOT value STREQUAL "")
    target_compile_definitions(vandrel_flags INTERFACE ${name}="${value}")
  endif()
endwhile()

# Development sign-in values that prefill the login form of a build where the user chooses the
# provider, the certificate authority of the local stand-ins and the port their videos play from. Empty by default; a release build refuses them, so no packaged build can carry a
# test account. So does a build with no build type: it is what a configure that names none
# gives, a packager's as much as a developer's, and it says nothing of being for development.
set(vandrel_development_settings
  VANDREL_DEBUG_DOVETTA_ACCOUNT "Development only: shop-diary account put into an empty login form"
  VANDREL_DEBUG_DOVETTA_PASSWORD "Development only: shop-diary password put into an empty login form"
  VANDREL_DEBUG_PELLUM_MOBILE "Development only: wholesale phone number put into an empty login form"
  VANDREL_DEBUG_PELLUM_CODE "Development only: wholesale SMS code put into an empty login form"
  VANDREL_DEV_CA_FILE "Development only: a PEM certificate authority trusted besides the system's (the stand-ins')"
  VANDREL_IM_VOD_PLAYBACK_PORT "Development only: the port videos play from instead of 443 (the stand-ins')")
string(TOUPPER "${CMAKE_BUILD_TYPE}" vandrel_build_type)
while(vandrel_development_settings)
  list(POP_FRONT vandrel_development_settings name doc)
  set(${name} "" CACHE STRING "${doc}")
  set(value "${${name}}")
  # A port given here must be one; the stand-ins' mark is filled in when the program starts.
  if(name STREQUAL "VANDREL_IM_VOD_PLAYBACK_PORT" AND NOT value STREQUAL ""
     AND (NOT value MATCHES "^[1-9][0-9]*$" OR value GREATER 65535))
    message(FATAL_ERROR "VANDREL_IM_VOD_PLAYBACK_PORT must be a port number, not \"${value}\"")
  endif()
  if(value STREQUAL "" AND VANDREL_STANDIN)
    set(value "${vandrel_standin_${name}}")
  endif()
  if(NOT value STREQUAL "")
    if(name STREQUAL "VANDREL_DEV_CA_FILE")
      set(what "development certificate authority")
    elseif(name STREQUAL "VANDREL_IM_VOD_PLAYBACK_PORT")
      set(what "development video playback port")
    else()
      set(what "development sign-in value")
    endif()
    if(vandrel_build_type MATCHES "^(RELEASE|RELWITHDEBINFO|MINSIZEREL)$")
      message(FATAL_ERROR "${name} is a ${what}; a ${CMAKE_BUILD_TYPE} build must not carry it")
    elseif(vandrel_build_type STREQUAL "")
      message(FATAL_ERROR "${name} is a ${what}; a build without a build type must not carry it (configure with -DCMAKE_BUILD_TYPE=Debug)")
    endif()
    if(name IN_LIST vandrel_vod_playback_settings)
      list(APPEND vandrel_vod_playback_definitions ${name}="${value}")
    else()
      target_compile_definitions(vandrel_flags INTERFACE ${name}="${value}")
    endif()
  endif()
endwhile()
