# tikla_add_test(<name> SOURCES <files...> LIBS <libs...> [LABELS <labels...>])
# Builds a Qt Test executable and registers it with CTest, headless.
function(tikla_add_test name)
  cmake_parse_arguments(T "" "" "SOURCES;LIBS;LABELS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE Qt6::Test tikla_testsupport ${T_LIBS})
  add_test(NAME ${name} COMMAND ${name})
  set_tests_properties(${name} PROPERTIES
    ENVIRONMENT "QT_QPA_PLATFORM=offscreen;TIKLA_BUILD_DIR=${CMAKE_BINARY_DIR}"
    TIMEOUT 300
    LABELS "${T_LABELS}")
endfunction()
