# The tool's tests in a Windows build: the same test programs, linked with
# the static Qt and its Windows platform, run under Wine on a virtual display
# one after another in one prefix (tests/windows/tool_windows_test.sh); the
# self-update end to end against a loopback server; the screenshots at 96 and
# 144 DPI.
set(tool_windows_tests)
function(keltodfu_tool_windows_test source)
  cmake_parse_arguments(arg "CORE_ONLY" "" "SOURCES;LIBS" ${ARGN})
  set(name tool_${source})
  add_executable(${name} ${source}.cpp ${arg_SOURCES})
  set_target_properties(${name} PROPERTIES AUTOMOC ON)
  if(arg_CORE_ONLY)
    target_link_libraries(${name} PRIVATE keltodfu_tool_settings Qt5::Test ${arg_LIBS})
  else()
    target_link_libraries(${name} PRIVATE keltodfu_tool_lib keltodfu_hid_sim Qt5::Test
      keltodfu_tool_windows_plugins ${arg_LIBS})
    add_dependencies(${name} keltodfu_tool_res)
  endif()
  set(tool_windows_tests ${tool_windows_tests} ${name} PARENT_SCOPE)
endfunction()

keltodfu_tool_windows_test(face_config_test CORE_ONLY)
keltodfu_tool_windows_test(language_test CORE_ONLY)
keltodfu_tool_windows_test(signature_check_test CORE_ONLY LIBS keltodfu_tool_update)
keltodfu_tool_windows_test(context_test)
keltodfu_tool_windows_test(dfu_face_test SOURCES page_fixture.cpp)
keltodfu_tool_windows_test(dfu_face_update_test SOURCES page_fixture.cpp)
keltodfu_tool_windows_test(dfu_face_functions_test SOURCES page_fixture.cpp)
keltodfu_tool_windows_test(dfu_face_export_test SOURCES page_fixture.cpp)
keltodfu_tool_windows_test(main_close_test SOURCES page_fixture.cpp)
keltodfu_tool_windows_test(production_page_test SOURCES page_fixture.cpp)
add_dependencies(tool_dfu_face_export_test keltodfu_updater_template)

set(tool_windows_script ${PROJECT_SOURCE_DIR}/tests/windows/tool_windows_test.sh)
set(tool_windows_env WINE=${KELTODFU_WINE} WINEPREFIX=${CMAKE_BINARY_DIR}/wineprefix-tool
    WINESERVER=${KELTODFU_WINESERVER})
set(tool_windows_programs)
foreach(t ${tool_windows_tests})
  list(APPEND tool_windows_programs $<TARGET_FILE:${t}>)
endforeach()

# KELTODFUTool.exe itself (one GUI program on system DLLs, its main window
# under Wine), then every test program above.
add_test(NAME tool_windows
  COMMAND bash ${tool_windows_script} tests $<TARGET_FILE:KELTODFUTool> ${CMAKE_OBJDUMP}
          ${tool_windows_programs})
set_tests_properties(tool_windows PROPERTIES TIMEOUT 900 SKIP_RETURN_CODE 77
  ENVIRONMENT "${tool_windows_env};KELTODFU_TOOL_SIMBUS=$<TARGET_FILE:KELTODFUTool-simbus>")

# The self-update: the tool as shipped, with the server and key from its
# command line, and a stand-in for the new version that says it started.
add_executable(tool_self_update_program self_update_program.cpp)
target_link_libraries(tool_self_update_program PRIVATE keltodfu_tool_lib keltodfu_hid
  keltodfu_tool_windows_plugins)
set_target_properties(tool_self_update_program PROPERTIES WIN32_EXECUTABLE ON)
add_dependencies(tool_self_update_program keltodfu_tool_res keltodfu_updater_template)
add_executable(tool_new_version_standin ${PROJECT_SOURCE_DIR}/tests/windows/new_version_standin.cpp)
add_test(NAME tool_windows_self_update
  COMMAND bash ${PROJECT_SOURCE_DIR}/tests/windows/tool_self_update_windows_test.sh
          $<TARGET_FILE:tool_self_update_program> $<TARGET_FILE:tool_new_version_standin>
          ${CMAKE_CURRENT_SOURCE_DIR}/update_server.py)
set_tests_properties(tool_windows_self_update PROPERTIES TIMEOUT 600 SKIP_RETURN_CODE 77
  ENVIRONMENT "WINE=${KELTODFU_WINE};WINEPREFIX=${CMAKE_BINARY_DIR}/wineprefix-update;WINESERVER=${KELTODFU_WINESERVER}")

# `ninja tool_windows_screenshots` saves the tool's windows, drawn by Qt's
# Windows platform under Wine, at 96 and 144 DPI in both languages into
# <build>/screenshots-tool.
add_executable(tool_screenshots tool_screenshots.cpp)
target_link_libraries(tool_screenshots PRIVATE keltodfu_tool_lib keltodfu_hid_sim
  keltodfu_tool_windows_plugins)
add_dependencies(tool_screenshots keltodfu_tool_res keltodfu_updater_template)
add_custom_target(tool_windows_screenshots
  COMMAND ${CMAKE_COMMAND} -E env ${tool_windows_env}
          bash ${tool_windows_script} screenshots $<TARGET_FILE:tool_screenshots>
          ${CMAKE_BINARY_DIR}/screenshots-tool
  DEPENDS tool_screenshots
  COMMENT "Screenshots of the tool under Wine into ${CMAKE_BINARY_DIR}/screenshots-tool"
  VERBATIM)

# The tool's DFU page on the system's own HID stack (hidapi's Windows
# backend): run by the VM's Windows tests (scripts/vm_windows_test.sh), not
# by ctest, where Wine's HID layer cannot start.
add_executable(vm_window_tests ${PROJECT_SOURCE_DIR}/tests/vm/window_real_stack.cpp)
target_include_directories(vm_window_tests PRIVATE ${PROJECT_SOURCE_DIR}/tests/vm)
target_link_libraries(vm_window_tests PRIVATE keltodfu_tool_lib keltodfu_hid Qt5::Test GTest::gtest
  keltodfu_tool_windows_plugins)
add_dependencies(vm_window_tests keltodfu_tool_res)
