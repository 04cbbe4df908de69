# tikla_add_test(<name> SOURCES <files...> LIBS <libs...> [LABELS <labels...>] [WINDOWS])
# Builds a Qt Test executable and registers it with CTest. A test that shows windows (WINDOWS)
# runs on a display server of its own, Xvfb with Qt's xcb platform, as a desktop shows them
# (scripts/run-on-xvfb.sh); the others run offscreen.
function(tikla_add_test name)
  cmake_parse_arguments(T "WINDOWS" "" "SOURCES;LIBS;LABELS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE Qt6::Test tikla_testsupport ${T_LIBS})
  if(T_WINDOWS)
    add_test(NAME ${name} COMMAND ${PROJECT_SOURCE_DIR}/scripts/run-on-xvfb.sh $<TARGET_FILE:${name}>)
    set(platform "")
    list(APPEND T_LABELS windows)
  else()
    add_test(NAME ${name} COMMAND ${name})
    set(platform "QT_QPA_PLATFORM=offscreen;")
  endif()
  set_tests_properties(${name} PROPERTIES
    ENVIRONMENT "${platform}TIKLA_BUILD_DIR=${CMAKE_BINARY_DIR}"
    TIMEOUT 300
    LABELS "${T_LABELS}")
endfunction()
