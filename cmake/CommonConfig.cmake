# Compile settings shared by every target of the project.
# ops_warnings: the warning flags (tests use these alone); ops_common adds Qt's strictness macros,
# applied privately to the product's own sources.
add_library(ops_warnings INTERFACE)
target_compile_options(ops_warnings INTERFACE
  -Wall -Wextra -Wpedantic -Wshadow -Wnon-virtual-dtor -Wcast-align -Woverloaded-virtual
  $<$<BOOL:${OPS_WERROR}>:-Werror>)
add_library(ops_common INTERFACE)
target_link_libraries(ops_common INTERFACE ops_warnings)
target_compile_definitions(ops_common INTERFACE
  QT_NO_CAST_FROM_ASCII QT_NO_NARROWING_CONVERSIONS_IN_CONNECT QT_USE_QSTRINGBUILDER
  QT_NO_FOREACH QT_STRICT_ITERATORS)

# ops_add_library(NAME SOURCES ... DEPENDS ...)
function(ops_add_library name)
  cmake_parse_arguments(A "" "" "SOURCES;DEPENDS" ${ARGN})
  add_library(${name} STATIC ${A_SOURCES})
  target_link_libraries(${name} PRIVATE ops_common)
  target_link_libraries(${name} PUBLIC ${A_DEPENDS})
endfunction()

# ops_add_test(NAME SOURCES ... DEPENDS ... [XVFB] [SERIAL] [SERVER])
# SERVER: the test talks to a Firebird server; scripts/test.sh runs the tests labelled "server"
# a second time against the Firebird 4 server.
# Tests run offscreen unless XVFB is given; SERIAL keeps server-heavy tests from overlapping.
function(ops_add_test name)
  cmake_parse_arguments(A "XVFB;SERIAL;SERVER" "" "SOURCES;DEPENDS" ${ARGN})
  add_executable(${name} ${A_SOURCES})
  target_link_libraries(${name} PRIVATE ops_warnings ops_testsupport Qt6::Test ${A_DEPENDS})
  if(OPS_TSAN)
    # QProcess's vfork-like start, kept away from this sanitizer's clone() (see the file).
    target_sources(${name} PRIVATE ${CMAKE_SOURCE_DIR}/tests/sanitizers/tsan_clone.cpp)
    target_link_libraries(${name} PRIVATE ${CMAKE_DL_LIBS})
  endif()
  add_test(NAME ${name} COMMAND ${name})
  # Settings and data files of the tests stay out of the user's own, each program with its own:
  # a remembered choice (the monitoring refresh left on) would change what another program sees,
  # depending on which ran last.
  set(home "XDG_CONFIG_HOME=${CMAKE_BINARY_DIR}/test-home/${name}/config;XDG_DATA_HOME=${CMAKE_BINARY_DIR}/test-home/${name}/data")
  if(A_XVFB)
    set_tests_properties(${name} PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=xcb;${home}")
  else()
    set_tests_properties(${name} PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen;${home}")
  endif()
  if(A_SERIAL)
    set_tests_properties(${name} PROPERTIES RUN_SERIAL TRUE)
  endif()
  if(A_SERVER)
    set_tests_properties(${name} PROPERTIES LABELS server)
  endif()
endfunction()

# The sources follow .clang-format; CI checks it as one more test.
find_program(CLANG_FORMAT clang-format)
function(ops_add_format_check)
  if(CLANG_FORMAT)
    file(GLOB_RECURSE sources CONFIGURE_DEPENDS
      ${CMAKE_SOURCE_DIR}/app/*.cpp ${CMAKE_SOURCE_DIR}/app/*.h
      ${CMAKE_SOURCE_DIR}/db/*.cpp ${CMAKE_SOURCE_DIR}/db/*.h
      ${CMAKE_SOURCE_DIR}/monitoring/*.cpp ${CMAKE_SOURCE_DIR}/monitoring/*.h
      ${CMAKE_SOURCE_DIR}/maintenance/*.cpp ${CMAKE_SOURCE_DIR}/maintenance/*.h
      ${CMAKE_SOURCE_DIR}/commands/*.cpp ${CMAKE_SOURCE_DIR}/commands/*.h
      ${CMAKE_SOURCE_DIR}/logconfig/*.cpp ${CMAKE_SOURCE_DIR}/logconfig/*.h
      ${CMAKE_SOURCE_DIR}/locking/*.cpp ${CMAKE_SOURCE_DIR}/locking/*.h
      ${CMAKE_SOURCE_DIR}/station/*.cpp ${CMAKE_SOURCE_DIR}/station/*.h
      ${CMAKE_SOURCE_DIR}/widgets/*.cpp ${CMAKE_SOURCE_DIR}/widgets/*.h
      ${CMAKE_SOURCE_DIR}/tests/*.cpp ${CMAKE_SOURCE_DIR}/tests/*.h
      ${CMAKE_SOURCE_DIR}/bench/*.cpp ${CMAKE_SOURCE_DIR}/bench/*.h)
    add_test(NAME format_check COMMAND ${CLANG_FORMAT} --dry-run --Werror ${sources})
  endif()
endfunction()
