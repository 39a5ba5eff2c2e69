# Test kits shared by every test and by the local stand-in services (dev/standin): the
# injectable clock, loopback fake servers, in-memory stores.
file(GLOB fake_sources CONFIGURE_DEPENDS "${CMAKE_CURRENT_LIST_DIR}/*.cpp" "${CMAKE_CURRENT_LIST_DIR}/*.h")
add_library(vandrel_fakes STATIC ${fake_sources})
target_include_directories(vandrel_fakes PUBLIC "${CMAKE_CURRENT_LIST_DIR}/.." "${CMAKE_CURRENT_LIST_DIR}")
target_link_libraries(vandrel_fakes PUBLIC vandrel_flags vandrel_base Qt6::Network Qt6::WebSockets Qt6::Test ${CMAKE_DL_LIBS})
# The fake assistant provider implements the state layer's provider interface.
target_link_libraries(vandrel_fakes PUBLIC vandrel_state)
