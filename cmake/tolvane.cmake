# Shared build helpers: test executables, the desktop fixture and fuzz targets.

# tolvane_add_gtest(NAME name SOURCES ... LIBS ... [QT] [SERIAL])
# One GoogleTest executable per folder; QT gives it a QApplication main and the
# offscreen platform; SERIAL runs its tests alone, for tests that measure time
# under a load of their own.
function(tolvane_add_gtest)
  cmake_parse_arguments(T "QT;SERIAL" "NAME" "SOURCES;LIBS" ${ARGN})
  add_executable(${T_NAME} ${T_SOURCES})
  if(T_QT)
    target_sources(${T_NAME} PRIVATE ${PROJECT_SOURCE_DIR}/cmake/gtest_qt_main.cpp)
    target_link_libraries(${T_NAME} PRIVATE ${T_LIBS} GTest::gtest GTest::gmock Qt6::Widgets Qt6::Test)
  else()
    target_link_libraries(${T_NAME} PRIVATE ${T_LIBS} GTest::gtest_main GTest::gmock)
  endif()
  # Each property with its value: an empty value would shift the ones after it.
  set(properties TIMEOUT 300)
  if(T_QT)
    list(APPEND properties ENVIRONMENT "QT_QPA_PLATFORM=offscreen")
  endif()
  if(T_SERIAL)
    list(APPEND properties RUN_SERIAL TRUE)
  endif()
  gtest_discover_tests(${T_NAME} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60 PROPERTIES ${properties})
endfunction()

# With FUZZ=ON every target gets coverage feedback and ASan+UBSan, so that the
# libraries under test are instrumented, not only the fuzz entry points.
if(FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    message(FATAL_ERROR "FUZZ=ON needs clang (CC=clang CXX=clang++)")
  endif()
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer
                      -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
endif()

# tolvane_add_fuzzer(NAME name SOURCES ... LIBS ... CORPUS dir)
# With FUZZ=ON (clang) a libFuzzer binary; in every build a replay executable
# that feeds the seed corpus to the same entry point, registered with CTest.
function(tolvane_add_fuzzer)
  cmake_parse_arguments(F "" "NAME;CORPUS" "SOURCES;LIBS" ${ARGN})
  add_executable(${F_NAME}_replay ${F_SOURCES} ${PROJECT_SOURCE_DIR}/cmake/fuzz_replay_main.cpp)
  target_link_libraries(${F_NAME}_replay PRIVATE ${F_LIBS})
  add_test(NAME ${F_NAME}_corpus COMMAND ${F_NAME}_replay ${F_CORPUS})
  if(FUZZ)
    add_executable(${F_NAME} ${F_SOURCES})
    target_compile_options(${F_NAME} PRIVATE -fsanitize=fuzzer)
    target_link_options(${F_NAME} PRIVATE -fsanitize=fuzzer)
    target_link_libraries(${F_NAME} PRIVATE ${F_LIBS})
  endif()
endfunction()

# What the desktop tests of every layer share: the window manager's view, keys
# through the X server and the script of modal moments. Qt only, so that any
# layer's tests may link it without depending on another layer.
if(TOLVANE_QT)
  add_library(tolvane_desktop_testing STATIC
    ${CMAKE_CURRENT_LIST_DIR}/desktop_script.cpp ${CMAKE_CURRENT_LIST_DIR}/desktop_script.h
    ${CMAKE_CURRENT_LIST_DIR}/desktop_test.h)
  target_include_directories(tolvane_desktop_testing PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(tolvane_desktop_testing PUBLIC GTest::gtest Qt6::Widgets Qt6::Test)
endif()

# tolvane_add_desktop_test(NAME name TARGET gtest-target FILTER gtest-filter)
# One CTest test that runs the matching tests of a GoogleTest executable on
# xcb under a fresh Xvfb with openbox; skipped when either is missing.
# With PRINT_QUEUE the desktop also has a print queue of its own (cmake/with_print_queue.sh).
function(tolvane_add_desktop_test)
  cmake_parse_arguments(D "PRINT_QUEUE" "NAME;TARGET;FILTER" "" ${ARGN})
  set(queue)
  if(D_PRINT_QUEUE)
    set(queue ${PROJECT_SOURCE_DIR}/cmake/with_print_queue.sh)
  endif()
  add_test(NAME ${D_NAME}
           COMMAND ${queue} ${PROJECT_SOURCE_DIR}/cmake/run_on_desktop.sh $<TARGET_FILE:${D_TARGET}>
                   --gtest_filter=${D_FILTER})
  set_tests_properties(${D_NAME} PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT 600 RUN_SERIAL FALSE)
endfunction()

# tolvane_add_accessibility_test(NAME name SCRIPT file.py ARGS ...)
# A Python script that walks a program's windows on the accessibility bus,
# on the desktop fixture with a session bus and the AT-SPI registry of its
# own; skipped when a piece is missing.
function(tolvane_add_accessibility_test)
  cmake_parse_arguments(A "" "NAME;SCRIPT" "ARGS" ${ARGN})
  add_test(NAME ${A_NAME}
           COMMAND ${PROJECT_SOURCE_DIR}/cmake/run_on_desktop.sh
                   ${PROJECT_SOURCE_DIR}/cmake/run_with_accessibility.sh ${A_SCRIPT} ${A_ARGS})
  set_tests_properties(${A_NAME} PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT 600)
endfunction()

# tolvane_add_scaled_test(NAME name TARGET gtest-target FILTER gtest-filter)
# The matching tests run again at 150 % and 200 % scale, as on a screen set
# to large sizes (the scale is fixed when the program starts), on the
# desktop fixture's screen of 1280 by 1024: windows fit what that screen holds.
function(tolvane_add_scaled_test)
  cmake_parse_arguments(S "" "NAME;TARGET;FILTER" "" ${ARGN})
  foreach(scale 1.5 2)
    string(REPLACE "." "" percent "${scale}")
    add_test(NAME ${S_NAME}_scale_${percent}
             COMMAND ${PROJECT_SOURCE_DIR}/cmake/run_on_desktop.sh $<TARGET_FILE:${S_TARGET}>
                     --gtest_filter=${S_FILTER})
    set_tests_properties(${S_NAME}_scale_${percent} PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT 300
                         ENVIRONMENT "QT_SCALE_FACTOR=${scale}")
  endforeach()
endfunction()

# tolvane_add_reference_server_test(NAME name TARGET test-target)
# Runs the test executable beside a reference server started for it
# (platform/tests/with_reference_server.sh). A Windows build names a server
# built for this machine in TOLVANE_HOST_SERVER and runs the test under its
# emulator (Wine); a build without either registers nothing.
function(tolvane_add_reference_server_test)
  cmake_parse_arguments(R "" "NAME;TARGET" "" ${ARGN})
  if(TOLVANE_HOST_SERVER)
    set(server ${TOLVANE_HOST_SERVER})
  elseif(TOLVANE_SERVER)
    set(server $<TARGET_FILE:tolvane-server>)
  else()
    return()
  endif()
  add_test(NAME ${R_NAME}
           COMMAND sh ${PROJECT_SOURCE_DIR}/platform/tests/with_reference_server.sh ${server}
                   ${CMAKE_CROSSCOMPILING_EMULATOR} $<TARGET_FILE:${R_TARGET}>)
  set_tests_properties(${R_NAME} PROPERTIES TIMEOUT 120)
endfunction()
