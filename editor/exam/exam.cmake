# The control table, the exam controller and the exam sequences: a new exam filed, save, averages, signing and
# transmission, deletion and re-transmission, the exit question, the checks' question before signing.
target_sources(tolvane_editor_exam PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/editor_settings.h
  ${CMAKE_CURRENT_LIST_DIR}/exam_boxes.cpp ${CMAKE_CURRENT_LIST_DIR}/exam_boxes.h
  ${CMAKE_CURRENT_LIST_DIR}/exam_controller.cpp ${CMAKE_CURRENT_LIST_DIR}/exam_controller.h
  ${CMAKE_CURRENT_LIST_DIR}/exam_context.cpp ${CMAKE_CURRENT_LIST_DIR}/exam_context.h
  ${CMAKE_CURRENT_LIST_DIR}/exam_session.cpp ${CMAKE_CURRENT_LIST_DIR}/exam_session.h
  ${CMAKE_CURRENT_LIST_DIR}/new_exam.cpp ${CMAKE_CURRENT_LIST_DIR}/new_exam.h
  ${CMAKE_CURRENT_LIST_DIR}/open_findings.cpp ${CMAKE_CURRENT_LIST_DIR}/open_findings.h
  ${CMAKE_CURRENT_LIST_DIR}/view_texts.cpp ${CMAKE_CURRENT_LIST_DIR}/view_texts.h
  ${CMAKE_CURRENT_LIST_DIR}/save.cpp ${CMAKE_CURRENT_LIST_DIR}/save.h
  ${CMAKE_CURRENT_LIST_DIR}/transmit.cpp ${CMAKE_CURRENT_LIST_DIR}/transmit.h)

list(APPEND EDITOR_TEST_SOURCES
  ${PROJECT_SOURCE_DIR}/editor/tests/exam_test_support.cpp ${PROJECT_SOURCE_DIR}/editor/tests/exam_test_support.h
  ${PROJECT_SOURCE_DIR}/editor/tests/save_test.cpp ${PROJECT_SOURCE_DIR}/editor/tests/new_exam_test.cpp
  ${PROJECT_SOURCE_DIR}/editor/tests/exam_to_display_test.cpp
  ${PROJECT_SOURCE_DIR}/editor/tests/lost_link_desktop_test.cpp)
list(APPEND EDITOR_TEST_LIBS tolvane_desktop_testing)
# Only the end-to-end test opens the display's windows; the library never links them.
list(APPEND EDITOR_TEST_LIBS tolvane_display)

# The save benchmark (not a CTest test).
if(TOLVANE_SERVER)
  add_executable(editor_save_bench ${CMAKE_CURRENT_LIST_DIR}/bench/save_bench.cpp
                 ${PROJECT_SOURCE_DIR}/editor/tests/exam_test_support.cpp ${PROJECT_SOURCE_DIR}/cmake/gtest_qt_main.cpp)
  target_link_libraries(editor_save_bench PRIVATE tolvane_editor tolvane_server_testing tolvane_server_data tolvane_records_testing
                        GTest::gtest Qt6::Widgets Qt6::Test)
endif()
