# The sign-on windows, server selection and the broker's error windows.
# Included by broker/CMakeLists.txt after tolvane_broker and broker_tests exist.
set(_signon ${CMAKE_CURRENT_LIST_DIR})
target_sources(tolvane_broker PRIVATE
  ${_signon}/add_server.cpp ${_signon}/add_server.h
  ${_signon}/debug_info.cpp ${_signon}/debug_info.h
  ${_signon}/err_msg.cpp ${_signon}/err_msg.h
  ${_signon}/login_form.cpp ${_signon}/login_form.h
  ${_signon}/rpc_conf.cpp ${_signon}/rpc_conf.h
  ${_signon}/sel_div.cpp ${_signon}/sel_div.h
  ${_signon}/server_list.cpp ${_signon}/server_list.h
  ${_signon}/sign_on_interactive.cpp
  ${_signon}/signon_config.cpp ${_signon}/signon_config.h
  ${_signon}/signon_msg.cpp ${_signon}/signon_msg.h
  ${_signon}/signon_values.cpp ${_signon}/signon_values.h
  ${_signon}/vc_edit.cpp ${_signon}/vc_edit.h
)
# The sign-on window hands over to single sign-on; its sources guard against a second include.
include(${_signon}/sso.cmake OPTIONAL)

if(TARGET broker_tests)
  file(GLOB _signon_tests CONFIGURE_DEPENDS ${_signon}/tests/signon_*_test.cpp)
  # The reference-server tests need the server's test fixture.
  if(NOT EXISTS ${PROJECT_SOURCE_DIR}/server/testing/CMakeLists.txt)
    list(FILTER _signon_tests EXCLUDE REGEX "signon_reference_test")
  endif()
  target_sources(broker_tests PRIVATE ${_signon_tests})
endif()
