# The exam form: the control table, the main window built from it, the
# start-up chain and the visit rules.
target_sources(tolvane_editor PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/box_exit.cpp ${CMAKE_CURRENT_LIST_DIR}/box_exit.h
  ${CMAKE_CURRENT_LIST_DIR}/checks_panel.cpp ${CMAKE_CURRENT_LIST_DIR}/checks_panel.h
  ${CMAKE_CURRENT_LIST_DIR}/editor_program.cpp ${CMAKE_CURRENT_LIST_DIR}/editor_program.h
  ${CMAKE_CURRENT_LIST_DIR}/editor_start_up.cpp ${CMAKE_CURRENT_LIST_DIR}/editor_start_up.h
  ${CMAKE_CURRENT_LIST_DIR}/exam_form.cpp ${CMAKE_CURRENT_LIST_DIR}/exam_form.h
  ${CMAKE_CURRENT_LIST_DIR}/exam_form_builder.cpp ${CMAKE_CURRENT_LIST_DIR}/exam_form_builder.h
  ${CMAKE_CURRENT_LIST_DIR}/exam_form_view.cpp ${CMAKE_CURRENT_LIST_DIR}/exam_form_view.h
  ${CMAKE_CURRENT_LIST_DIR}/exam_menus.cpp ${CMAKE_CURRENT_LIST_DIR}/exam_menus.h
  ${CMAKE_CURRENT_LIST_DIR}/find_exam.cpp ${CMAKE_CURRENT_LIST_DIR}/find_exam.h
  ${CMAKE_CURRENT_LIST_DIR}/form_texts.cpp ${CMAKE_CURRENT_LIST_DIR}/form_texts.h
  ${CMAKE_CURRENT_LIST_DIR}/spoken_names.cpp ${CMAKE_CURRENT_LIST_DIR}/spoken_names.h
  ${CMAKE_CURRENT_LIST_DIR}/listener_names.cpp ${CMAKE_CURRENT_LIST_DIR}/listener_names.h
  ${CMAKE_CURRENT_LIST_DIR}/visit_rules.cpp
)
list(APPEND EDITOR_TEST_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/../tests/editor_fixture.h
  ${CMAKE_CURRENT_LIST_DIR}/../tests/control_table_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/../tests/exam_form_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/../tests/form_texts_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/../tests/checks_panel_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/../tests/spoken_names_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/../tests/contrast_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/../tests/layout_check_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/../tests/start_up_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/../tests/by_hand_desktop_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/../tests/rules_server_test.cpp
)

# The audiogram view and the help pages.
include(${CMAKE_CURRENT_LIST_DIR}/view_help.cmake)

# The form's window-system tests run on the desktop fixture; the test
# executable is made after this fragment runs.
function(tolvane_exam_form_desktop)
  if(TARGET editor_tests)
    tolvane_add_desktop_test(NAME editor_form_desktop TARGET editor_tests FILTER DesktopExamForm*)
    tolvane_add_desktop_test(NAME editor_checks_desktop TARGET editor_tests FILTER DesktopChecksPanel*)
    tolvane_add_desktop_test(NAME editor_by_hand_desktop TARGET editor_tests FILTER DesktopByHand*)
    tolvane_add_scaled_test(NAME editor_large_text TARGET editor_tests FILTER *ExamFormLayout*:LayoutCheck*)
    tolvane_add_accessibility_test(NAME editor_accessibility_desktop
      SCRIPT ${PROJECT_SOURCE_DIR}/editor/tests/accessibility_test.py
      ARGS $<TARGET_FILE:ZEHLPILU3E> $<TARGET_FILE:tolvane-server>)
  endif()
endfunction()
cmake_language(DEFER CALL tolvane_exam_form_desktop)

# The form benchmark (not a CTest test).
if(TOLVANE_SERVER)
  add_executable(editor_form_bench ${CMAKE_CURRENT_LIST_DIR}/bench/form_bench.cpp
                 ${PROJECT_SOURCE_DIR}/editor/tests/exam_test_support.cpp ${PROJECT_SOURCE_DIR}/cmake/gtest_qt_main.cpp)
  target_link_libraries(editor_form_bench PRIVATE tolvane_editor tolvane_server_testing tolvane_server_data tolvane_records_testing
                        GTest::gtest Qt6::Widgets Qt6::Test)
  # Each start it times is a process of its own.
  add_executable(editor_form_bench_client ${CMAKE_CURRENT_LIST_DIR}/bench/form_client.cpp)
  target_link_libraries(editor_form_bench_client PRIVATE tolvane_editor)
  target_compile_definitions(editor_form_bench PRIVATE
    TOLVANE_BENCH_BARE_WINDOW="$<TARGET_FILE:tolvane_bench_bare_window>")
  add_dependencies(editor_form_bench editor_form_bench_client tolvane_bench_bare_window)
endif()
