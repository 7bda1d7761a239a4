# The Debian package test: cpack builds the package from this build into a directory of
# the test's own, and the test looks into it and runs the program unpacked from it.
add_executable(package_tests
  ${CMAKE_SOURCE_DIR}/tests/package/package_run_test.cpp
  ${CMAKE_SOURCE_DIR}/tests/e2e/tmux_terminal.cpp)
target_link_libraries(package_tests PRIVATE talvo_platform GTest::gtest_main)
target_include_directories(package_tests PRIVATE ${CMAKE_SOURCE_DIR}/tests)
target_compile_definitions(package_tests PRIVATE
  TALVO_CPACK="${CMAKE_CPACK_COMMAND}"
  TALVO_CPACK_CONFIG="${CMAKE_BINARY_DIR}/CPackConfig.cmake"
  TALVO_PACKAGE_VERSION="${TALVO_PACKAGE_VERSION}"
  TALVO_E2E_MKDEMO="$<TARGET_FILE:mkdemo>"
  TALVO_E2E_MKPACKET="$<TARGET_FILE:mkpacket>")
# The package takes whatever the install step installs, so all of it must be built.
add_dependencies(package_tests talvo man_page mkdemo mkpacket)
add_test(NAME package_tests COMMAND package_tests --gtest_brief=1
         WORKING_DIRECTORY ${CMAKE_BINARY_DIR})
set_tests_properties(package_tests PROPERTIES TIMEOUT 900 LABELS package)
