# The sign-on windows, server selection and the broker's error windows.
# Included by broker/CMakeLists.txt after tolvane_broker and broker_tests exist.
target_sources(tolvane_broker PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/sign_on_interactive.cpp
)
