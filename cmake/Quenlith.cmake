# House rules for every target: strict Qt definitions, warnings, precompiled Qt headers.

set(QUENLITH_QT_DEFINITIONS
  QT_NO_CAST_FROM_ASCII
  QT_NO_CAST_TO_ASCII
  QT_NO_URL_CAST_FROM_STRING
  QT_NO_NARROWING_CONVERSIONS_IN_CONNECT
  QT_USE_QSTRINGBUILDER
)

function(quenlith_target_defaults target)
  cmake_parse_arguments(ARG "NO_QT;NO_PCH" "" "" ${ARGN})
  target_compile_options(${target} PRIVATE -Wall -Wextra)
  if(NOT ARG_NO_QT)
    target_compile_definitions(${target} PRIVATE ${QUENLITH_QT_DEFINITIONS})
    if(NOT ARG_NO_PCH)
      target_precompile_headers(${target} PRIVATE
        <QtCore/QObject> <QtCore/QString> <QtCore/QStringList> <QtCore/QDateTime>
        <QtCore/QByteArray> <QtCore/QPointer> <QtCore/QTimer>
        <functional> <memory> <optional> <string> <vector>)
    endif()
  endif()
endfunction()

# quenlith_add_library(<name> SOURCES ... [LINKS ...] [NO_QT])
function(quenlith_add_library name)
  cmake_parse_arguments(ARG "NO_QT" "" "SOURCES;LINKS" ${ARGN})
  add_library(${name} STATIC ${ARG_SOURCES})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
  target_link_libraries(${name} PUBLIC ${ARG_LINKS})
  if(ARG_NO_QT)
    set_target_properties(${name} PROPERTIES AUTOMOC OFF)
    quenlith_target_defaults(${name} NO_QT)
  else()
    quenlith_target_defaults(${name})
  endif()
endfunction()

# quenlith_add_test(<name> SOURCES ... [LINKS ...] [LABELS ...] [NO_QT])
# One executable per tested folder; each GoogleTest case becomes one CTest test.
function(quenlith_add_test name)
  cmake_parse_arguments(ARG "NO_QT" "" "SOURCES;LINKS;LABELS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  if(ARG_NO_QT)
    set_target_properties(${name} PROPERTIES AUTOMOC OFF)
    target_link_libraries(${name} PRIVATE ${ARG_LINKS} GTest::gtest GTest::gtest_main GTest::gmock)
    quenlith_target_defaults(${name} NO_QT)
  else()
    target_link_libraries(${name} PRIVATE ${ARG_LINKS} quenlith_test_support)
    quenlith_target_defaults(${name})
  endif()
  set(props TIMEOUT 300)
  # Discovered tests cannot carry a list of labels (the list is split into property names),
  # and one is enough: the dbus run has a display as well.
  list(LENGTH ARG_LABELS label_count)
  if(label_count GREATER 1)
    message(FATAL_ERROR "${name}: give one label (x11, dbus or audio); dbus tests also get a display")
  endif()
  if(ARG_LABELS)
    list(APPEND props LABELS "${ARG_LABELS}")
  endif()
  # Tests that need a display talk to the X server (Xvfb in CI), not the offscreen platform.
  if("x11" IN_LIST ARG_LABELS)
    list(APPEND props ENVIRONMENT "QT_QPA_PLATFORM=xcb")
  endif()
  gtest_discover_tests(${name}
    DISCOVERY_MODE PRE_TEST
    PROPERTIES ${props})
endfunction()

# quenlith_add_benchmark(<name> SOURCES ... [LINKS ...])
function(quenlith_add_benchmark name)
  cmake_parse_arguments(ARG "NO_QT" "" "SOURCES;LINKS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LINKS} benchmark::benchmark)
  if(ARG_NO_QT)
    set_target_properties(${name} PROPERTIES AUTOMOC OFF)
    quenlith_target_defaults(${name} NO_QT)
  else()
    quenlith_target_defaults(${name})
  endif()
endfunction()

# Adds a subdirectory only when it exists, so folders can land one at a time.
function(quenlith_optional_subdirectory dir)
  if(EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${dir}/CMakeLists.txt)
    add_subdirectory(${dir})
  endif()
endfunction()
