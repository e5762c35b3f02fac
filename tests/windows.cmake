# The tests that make sense on Windows, cross-built with mingw-w64 and run
# under Wine by scripts/test-windows.sh: those of the workbook layer, the
# recognition, the phrase panel and the hotkeys that need neither Linux's
# Python fixtures nor QtTest, which the Windows Qt leaves out. GoogleTest is
# built from Debian's sources (package googletest).
set(gtest_force_shared_crt ON CACHE BOOL "" FORCE)
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
set(VELINDE_RUNNERS ${CMAKE_CURRENT_SOURCE_DIR}/runners)
add_compile_definitions(VELINDE_PYTHON="python3" VELINDE_FIXTURES="${CMAKE_CURRENT_SOURCE_DIR}/fixtures")

add_library(velinde_testutil STATIC harness/testutil.cpp harness/testutil.h)
target_link_libraries(velinde_testutil PUBLIC velinde_support Qt5::Core)
add_library(velinde_testsupport STATIC harness/panelharness.h harness/rendername.cpp harness/rendername.h)
target_link_libraries(velinde_testsupport PUBLIC velinde_testutil code_ui_main velinde_fakedesktop Qt5::Widgets GTest::gtest)

set(velinde_windows_tests)
function(velinde_windows_test name)
  cmake_parse_arguments(T "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${T_SOURCES} ${VELINDE_RUNNERS}/qt_main.cpp)
  target_link_libraries(${name} PRIVATE ${T_LIBS} velinde_platform GTest::gtest Qt5::Widgets)
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/windows-tests)
endfunction()

velinde_windows_test(test_worksheet SOURCES xlsx/test_worksheet.cpp LIBS velinde_xlsx)
velinde_windows_test(test_secretstore SOURCES support/test_secretstore.cpp LIBS velinde_support)
velinde_windows_test(test_namematch SOURCES recognition/test_namematch.cpp LIBS velinde_recognition)
velinde_windows_test(test_recognitionsettings SOURCES recognition/test_recognitionsettings.cpp
                     LIBS velinde_recognition velinde_testutil)
velinde_windows_test(test_localocr SOURCES recognition/test_localocr.cpp LIBS velinde_recognition velinde_testsupport)
target_compile_definitions(test_localocr PRIVATE VELINDE_MODEL_DIR="models" VELINDE_PROGRAM="velinde.exe")
velinde_windows_test(test_chatrules SOURCES watch/test_chatrules.cpp LIBS velinde_testsupport)
velinde_windows_test(test_code_ui_kjy SOURCES test_code_ui_kjy.cpp LIBS velinde_testsupport)
velinde_windows_test(test_globalhotkey SOURCES platform/test_globalhotkey.cpp LIBS velinde_fakedesktop)
velinde_windows_test(test_panelhotkey SOURCES app/test_panelhotkey.cpp LIBS velinde_app velinde_fakedesktop velinde_testutil)
velinde_windows_test(test_singleinstance SOURCES app/test_singleinstance.cpp LIBS velinde_app velinde_testutil)

# The end-to-end test: a stand-in chat window of our own and the driver that
# runs the portable velinde.exe beside it. Plain Win32, linked statically.
foreach(program standin_chat_win32 e2e_windows)
  add_executable(${program} windows/${program}.cpp)
  target_include_directories(${program} PRIVATE ${PROJECT_SOURCE_DIR})
  target_compile_options(${program} PRIVATE -municode)
  target_link_options(${program} PRIVATE -municode -static)
  target_link_libraries(${program} PRIVATE user32 gdi32)
  set_target_properties(${program} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/windows-tests)
endforeach()
