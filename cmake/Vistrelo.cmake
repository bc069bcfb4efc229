# Build helpers shared by every folder of the tree.

include(GoogleTest)

set(VISTRELO_WARNINGS -Wall -Wextra -Werror)

if(VISTRELO_FUZZ)
  # Everything is built with coverage for libFuzzer; the fuzz targets add the driver.
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
endif()

if(VISTRELO_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
  # The sanitizers' instrumentation makes gcc 12 warn of uninitialized values
  # inside the standard library (<regex>, <functional>) where there are none.
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    list(APPEND VISTRELO_WARNINGS -Wno-maybe-uninitialized)
  endif()
endif()

# Adds every directory below ROOT that holds a CMakeLists.txt, shallowest first.
function(vistrelo_add_tree root)
  file(GLOB_RECURSE lists CONFIGURE_DEPENDS RELATIVE ${CMAKE_CURRENT_SOURCE_DIR}
       ${CMAKE_CURRENT_SOURCE_DIR}/${root}/*/CMakeLists.txt)
  list(SORT lists)
  foreach(file IN LISTS lists)
    get_filename_component(dir ${file} DIRECTORY)
    add_subdirectory(${dir})
  endforeach()
endfunction()

# vistrelo_library(NAME SOURCES ... [DEPS ...] [PUBLIC_DEPS ...])
# A static library; headers are included as "platform/kernel/Event.h" from src/.
function(vistrelo_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS;PUBLIC_DEPS" ${ARGN})
  add_library(${name} STATIC ${ARG_SOURCES})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
  target_compile_options(${name} PRIVATE ${VISTRELO_WARNINGS})
  target_link_libraries(${name} PUBLIC ${ARG_PUBLIC_DEPS} Threads::Threads PRIVATE ${ARG_DEPS})
endfunction()

# vistrelo_executable(NAME SOURCES ... [DEPS ...])
function(vistrelo_executable name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/src)
  target_compile_options(${name} PRIVATE ${VISTRELO_WARNINGS})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} Threads::Threads)
endfunction()

# vistrelo_test(NAME SOURCES ... [DEPS ...] [LABELS ...])
# A GoogleTest program; each test case becomes its own ctest entry, run in a
# fresh process with private XDG folders (see tests/support/TestMain.cpp).
function(vistrelo_test name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS;LABELS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/src ${PROJECT_SOURCE_DIR}/tests)
  target_compile_options(${name} PRIVATE ${VISTRELO_WARNINGS})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} test_support GTest::gtest GTest::gmock Threads::Threads)
  # gtest_discover_tests writes its PROPERTIES out word by word, which splits
  # a label list ("unit;integration") and shifts every property after it. So
  # the properties are set by a script of our own that ctest reads after the
  # discovered list (<name>_TESTS).
  set(labels unit ${ARG_LABELS})
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60)
  set(properties_file "${CMAKE_CURRENT_BINARY_DIR}/${name}_properties.cmake")
  file(WRITE "${properties_file}"
    "if(${name}_TESTS)\n"
    "  set_tests_properties(\${${name}_TESTS} PROPERTIES LABELS \"${labels}\"\n"
    "    ENVIRONMENT \"QT_QPA_PLATFORM=offscreen\" TIMEOUT 120)\n"
    "endif()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${properties_file}")
endfunction()

# vistrelo_fuzzer(NAME SOURCES ... [DEPS ...]): built only with VISTRELO_FUZZ.
function(vistrelo_fuzzer name)
  if(NOT VISTRELO_FUZZ)
    return()
  endif()
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/src)
  target_link_options(${name} PRIVATE -fsanitize=fuzzer)
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} Threads::Threads)
  set_property(GLOBAL APPEND PROPERTY VISTRELO_FUZZERS ${name})
endfunction()
