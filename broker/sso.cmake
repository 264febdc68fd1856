# Single sign-on through the authentication proxy: TAPi, the flow and its windows.
# Included by broker/CMakeLists.txt (or, until then, by authproxy/CMakeLists.txt).
get_property(_sso_done GLOBAL PROPERTY TOLVANE_BROKER_SSO)
if(NOT _sso_done AND TARGET tolvane_broker)
  set_property(GLOBAL PROPERTY TOLVANE_BROKER_SSO TRUE)
  set(_sso ${CMAKE_CURRENT_LIST_DIR})
  target_sources(tolvane_broker PRIVATE
    ${_sso}/auth_proxy.cpp ${_sso}/auth_proxy.h
    ${_sso}/single_sign_on.cpp ${_sso}/single_sign_on.h
    ${_sso}/sso_windows.cpp ${_sso}/sso_windows.h
  )
  # Tested end to end: the reference server, the proxy service and the broker.
  if(EXISTS ${PROJECT_SOURCE_DIR}/server/testing/CMakeLists.txt AND
     EXISTS ${PROJECT_SOURCE_DIR}/authproxy/CMakeLists.txt)
    file(GLOB _sso_tests CONFIGURE_DEPENDS ${_sso}/tests/sso_*_test.cpp)
    tolvane_add_gtest(NAME broker_sso_tests QT
      SOURCES ${_sso_tests}
      LIBS tolvane_broker tolvane_authproxy tolvane_server_sso tolvane_server_testing)
  endif()
endif()
