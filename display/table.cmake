# The table window: sources onto the display library, tests into the
# display tests.
target_sources(tolvane_display PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/table_cells.cpp ${CMAKE_CURRENT_LIST_DIR}/table_cells.h
  ${CMAKE_CURRENT_LIST_DIR}/table_grid.cpp ${CMAKE_CURRENT_LIST_DIR}/table_grid.h
  ${CMAKE_CURRENT_LIST_DIR}/table_layout.cpp ${CMAKE_CURRENT_LIST_DIR}/table_layout.h
  ${CMAKE_CURRENT_LIST_DIR}/table_window.cpp ${CMAKE_CURRENT_LIST_DIR}/table_window.h
)
target_link_libraries(tolvane_display PUBLIC tolvane_shell tolvane_broker)

set(TABLE_TEST_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/tests/table_window_test.cpp
)
if(TARGET display_tests)
  target_sources(display_tests PRIVATE ${TABLE_TEST_SOURCES})
else()
  list(APPEND DISPLAY_TEST_SOURCES ${TABLE_TEST_SOURCES})
endif()
