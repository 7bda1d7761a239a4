# End-to-end tests: the built program run in a terminal of its own (tmux), with the demo
# home and packet tools to set the scene. They skip themselves where tmux is missing.
add_executable(e2e_tests
  ${CMAKE_SOURCE_DIR}/tests/e2e/batch_run_test.cpp
  ${CMAKE_SOURCE_DIR}/tests/e2e/command_line_run_test.cpp
  ${CMAKE_SOURCE_DIR}/tests/e2e/export_run_test.cpp
  ${CMAKE_SOURCE_DIR}/tests/e2e/fewer_keys_run_test.cpp
  ${CMAKE_SOURCE_DIR}/tests/e2e/modern_run_test.cpp
  ${CMAKE_SOURCE_DIR}/tests/e2e/program_run_test.cpp
  ${CMAKE_SOURCE_DIR}/tests/e2e/reply_run_test.cpp
  ${CMAKE_SOURCE_DIR}/tests/e2e/road_run_test.cpp
  ${CMAKE_SOURCE_DIR}/tests/e2e/search_run_test.cpp
  ${CMAKE_SOURCE_DIR}/tests/e2e/side_files_run_test.cpp
  ${CMAKE_SOURCE_DIR}/tests/e2e/tmux_terminal.cpp)
# The table store reads back what the program left in its files; the process helpers
# start tmux and the tools; the header-block writer lays out the upload files a test hands
# the program.
target_link_libraries(e2e_tests PRIVATE talvo_import GTest::gtest_main)
target_include_directories(e2e_tests PRIVATE ${CMAKE_SOURCE_DIR}/tests)
target_compile_definitions(e2e_tests PRIVATE
  TALVO_E2E_PROGRAM="$<TARGET_FILE:talvo>"
  TALVO_E2E_HOME_BUILD_DIR="${TALVO_HOME_DIR}"
  TALVO_E2E_MKDEMO="$<TARGET_FILE:mkdemo>"
  TALVO_E2E_MKPACKET="$<TARGET_FILE:mkpacket>"
  TALVO_E2E_MKSTRINGS="$<TARGET_FILE:mkstrings>"
  TALVO_E2E_MKHELP="$<TARGET_FILE:mkhelp>"
  TALVO_E2E_MAN_PAGE="${TALVO_MAN_PAGE}")
# The program brings its shipped files and helper programs along.
add_dependencies(e2e_tests talvo mkdemo mkpacket mkstrings mkhelp)
add_test(NAME e2e_tests COMMAND e2e_tests --gtest_brief=1 WORKING_DIRECTORY ${CMAKE_BINARY_DIR})
# Generous: each wait is bounded on its own, and a sanitizer build is slow.
set_tests_properties(e2e_tests PROPERTIES TIMEOUT 900 LABELS e2e)
