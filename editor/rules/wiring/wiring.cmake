# The entry rules wired into the exam form: each family once on real widgets
# with real focus changes, against the reference server (offscreen, and on
# xcb under the desktop fixture for what depends on the window system).
list(APPEND EDITOR_TEST_SOURCES ${CMAKE_CURRENT_LIST_DIR}/rules_wiring_test.cpp)
