# View Audiogram and the page help windows: part of tolvane_editor.
target_sources(tolvane_editor PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/help_pages.cpp ${CMAKE_CURRENT_LIST_DIR}/help_pages.h
  ${CMAKE_CURRENT_LIST_DIR}/view_audiogram.cpp ${CMAKE_CURRENT_LIST_DIR}/view_audiogram.h)

set(VIEW_HELP_TEST ${PROJECT_SOURCE_DIR}/editor/tests/view_help_test.cpp)
list(APPEND EDITOR_TEST_SOURCES ${VIEW_HELP_TEST})

# The tests start the display program of this build tree, found beside the
# editor's folder as an editor in build/editor finds it.
if(TARGET ZEHLPILU3)
  set_source_files_properties(${VIEW_HELP_TEST} PROPERTIES
    COMPILE_DEFINITIONS "TOLVANE_DISPLAY_PROGRAM=\"$<TARGET_FILE:ZEHLPILU3>\"")
endif()

# The test executable is made after this fragment runs.
function(tolvane_view_help_wiring)
  if(TARGET editor_tests)
    if(TARGET ZEHLPILU3)
      add_dependencies(editor_tests ZEHLPILU3)
    endif()
    tolvane_add_desktop_test(NAME editor_view_help_desktop TARGET editor_tests FILTER DesktopViewHelp*)
  endif()
endfunction()
cmake_language(DEFER CALL tolvane_view_help_wiring)
