# The exam sequences: save, averages, signing and transmission, deletion and
# re-transmission, the exit question.
target_sources(tolvane_editor PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/exam_session.h
  ${CMAKE_CURRENT_LIST_DIR}/save.cpp ${CMAKE_CURRENT_LIST_DIR}/save.h
  ${CMAKE_CURRENT_LIST_DIR}/transmit.cpp ${CMAKE_CURRENT_LIST_DIR}/transmit.h)

list(APPEND EDITOR_TEST_SOURCES
  ${PROJECT_SOURCE_DIR}/editor/tests/exam_test_support.cpp ${PROJECT_SOURCE_DIR}/editor/tests/exam_test_support.h
  ${PROJECT_SOURCE_DIR}/editor/tests/save_test.cpp)
