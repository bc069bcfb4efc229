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

# Debian's hardening flags (dpkg-buildflags with hardening=+all on bookworm;
# the compiler makes position-independent executables by default): the
# package is built with them, and lintian checks the programs for bind-now
# and fortified calls. Fortification needs optimisation, and the sanitizer
# builds (ASan replaces the same functions) take none of them.
option(VISTRELO_HARDENING "Build with Debian's hardening flags" ON)
set(VISTRELO_HARDENING_COMPILE_FLAGS -fstack-protector-strong -Wformat -Werror=format-security)
set(VISTRELO_HARDENING_LINK_FLAGS -Wl,-z,relro -Wl,-z,now)
if(VISTRELO_HARDENING AND NOT VISTRELO_SANITIZE AND NOT VISTRELO_FUZZ)
  add_compile_options(${VISTRELO_HARDENING_COMPILE_FLAGS} $<$<NOT:$<CONFIG:Debug>>:-D_FORTIFY_SOURCE=2>)
  add_link_options(${VISTRELO_HARDENING_LINK_FLAGS})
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
# A static library. A library whose folder lies below src/ gets an include
# root of its own in the build tree that holds its headers alone, under the
# paths they have below src/ ("platform/kernel/Event.h"); so a target sees a
# library's headers only when it links the library, and a library that
# includes another's headers must name it in DEPS (PUBLIC_DEPS when its own
# headers include them). See docs/layers.md.
function(vistrelo_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS;PUBLIC_DEPS" ${ARGN})
  add_library(${name} STATIC ${ARG_SOURCES})
  cmake_path(IS_PREFIX VISTRELO_SOURCE_ROOT ${CMAKE_CURRENT_SOURCE_DIR} NORMALIZE below_src)
  if(below_src)
    set(root ${VISTRELO_INCLUDE_ROOTS}/${name})
    target_include_directories(${name} PUBLIC ${root})
    set(sources)
    foreach(source IN LISTS ARG_SOURCES)
      cmake_path(ABSOLUTE_PATH source BASE_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR} NORMALIZE)
      list(APPEND sources ${source})
    endforeach()
    set_target_properties(${name} PROPERTIES VISTRELO_HEADER_FOLDER ${CMAKE_CURRENT_SOURCE_DIR}
                          VISTRELO_SOURCE_FILES "${sources}")
    set_property(GLOBAL APPEND PROPERTY VISTRELO_ROOTED_LIBRARIES ${name})
    get_property(deferred GLOBAL PROPERTY VISTRELO_ROOTS_DEFERRED)
    if(NOT deferred)
      set_property(GLOBAL PROPERTY VISTRELO_ROOTS_DEFERRED TRUE)
      cmake_language(DEFER DIRECTORY ${PROJECT_SOURCE_DIR} CALL vistrelo_fill_include_roots)
    endif()
  endif()
  target_compile_options(${name} PRIVATE ${VISTRELO_WARNINGS})
  target_link_libraries(${name} PUBLIC ${ARG_PUBLIC_DEPS} Threads::Threads PRIVATE ${ARG_DEPS})
endfunction()

set(VISTRELO_SOURCE_ROOT ${PROJECT_SOURCE_DIR}/src)
set(VISTRELO_INCLUDE_ROOTS ${PROJECT_BINARY_DIR}/include)

# The headers of a library are those of its folder and of the subfolders that
# are no library of their own (a folder with a CMakeLists.txt is one, such as
# platform/media/ui below platform/media). Where one folder holds several
# libraries (app and app_dialogs), a header goes with the library that
# compiles its source file of the same name, and a header without one goes
# with every library of the folder.
function(vistrelo_library_headers folder out)
  file(GLOB_RECURSE found CONFIGURE_DEPENDS LIST_DIRECTORIES false RELATIVE ${folder}
       ${folder}/*.h ${folder}/*.hpp ${folder}/*.inc ${folder}/*.inl)
  file(GLOB_RECURSE nested CONFIGURE_DEPENDS RELATIVE ${folder} ${folder}/*/CMakeLists.txt)
  set(headers)
  foreach(header IN LISTS found)
    set(own TRUE)
    foreach(list_file IN LISTS nested)
      cmake_path(GET list_file PARENT_PATH sub)
      cmake_path(IS_PREFIX sub ${header} inside)
      if(inside)
        set(own FALSE)
        break()
      endif()
    endforeach()
    if(own)
      list(APPEND headers ${header})
    endif()
  endforeach()
  set(${out} ${headers} PARENT_SCOPE)
endfunction()

function(vistrelo_fill_include_roots)
  get_property(libraries GLOBAL PROPERTY VISTRELO_ROOTED_LIBRARIES)
  file(REMOVE_RECURSE ${VISTRELO_INCLUDE_ROOTS})
  foreach(name IN LISTS libraries)
    get_target_property(folder ${name} VISTRELO_HEADER_FOLDER)
    get_target_property(sources ${name} VISTRELO_SOURCE_FILES)
    # The other libraries of the same folder and the sources they compile.
    set(others_sources)
    foreach(other IN LISTS libraries)
      get_target_property(other_folder ${other} VISTRELO_HEADER_FOLDER)
      if(NOT other STREQUAL name AND other_folder STREQUAL folder)
        get_target_property(other_files ${other} VISTRELO_SOURCE_FILES)
        list(APPEND others_sources ${other_files})
      endif()
    endforeach()
    cmake_path(RELATIVE_PATH folder BASE_DIRECTORY ${VISTRELO_SOURCE_ROOT} OUTPUT_VARIABLE prefix)
    vistrelo_library_headers(${folder} headers)
    foreach(header IN LISTS headers)
      if(others_sources)
        cmake_path(REMOVE_EXTENSION header LAST_ONLY OUTPUT_VARIABLE stem)
        set(mine FALSE)
        set(theirs FALSE)
        foreach(extension .cpp .cc .c)
          if("${folder}/${stem}${extension}" IN_LIST sources)
            set(mine TRUE)
          elseif("${folder}/${stem}${extension}" IN_LIST others_sources)
            set(theirs TRUE)
          endif()
        endforeach()
        if(theirs AND NOT mine)
          continue()
        endif()
      endif()
      set(link ${VISTRELO_INCLUDE_ROOTS}/${name}/${prefix}/${header})
      cmake_path(GET link PARENT_PATH link_folder)
      file(MAKE_DIRECTORY ${link_folder})
      file(CREATE_LINK ${folder}/${header} ${link} SYMBOLIC)
    endforeach()
  endforeach()
endfunction()

# vistrelo_executable(NAME SOURCES ... [DEPS ...]): sees the headers its DEPS bring.
function(vistrelo_executable name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_compile_options(${name} PRIVATE ${VISTRELO_WARNINGS})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} Threads::Threads)
endfunction()

# Parsing GoogleTest's headers is a third of the cost of a test source, and
# the window tests spend as much again on Qt's. So the test programs share
# precompiled headers, each built once by a host target of its own: test_pch
# (GoogleTest and standard headers) and test_pch_qt (the same and Qt Widgets)
# for the tests that drive windows with QTest. gcc takes a precompiled header
# only when the code generation flags agree and every macro defined for the
# header is defined alike for the source; CMake adds -Winvalid-pch, which
# -Werror turns into a failed build, so a mismatch never passes unseen.
# Qt demands -fPIC of its clients; every test takes it, so that either header
# fits every test whatever its dependencies bring. The sources still include
# what they use: the headers listed here save time, they are no interface.
# CMAKE_DISABLE_PRECOMPILE_HEADERS=ON builds the tests without them.
set(VISTRELO_TEST_FLAGS -fPIC)
# gcc 12 drops the "#pragma GCC diagnostic" state of a precompiled header, so
# the warnings that libstdc++ turns off inside <bits/char_traits.h> come back
# as false alarms wherever a std::string is moved or joined.
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13
   AND NOT CMAKE_DISABLE_PRECOMPILE_HEADERS)
  list(APPEND VISTRELO_TEST_FLAGS -Wno-array-bounds -Wno-stringop-overflow -Wno-stringop-overread)
endif()
set(VISTRELO_TEST_PCH <gtest/gtest.h> <algorithm> <atomic> <chrono> <cstring> <filesystem> <fstream>
    <functional> <string> <thread> <vector>)
set(VISTRELO_TEST_PCH_QT <QApplication> <QWidget> <QTimer>)

function(vistrelo_test_pch_hosts)
  if(TARGET test_pch)
    return()
  endif()
  set(source ${CMAKE_BINARY_DIR}/test_pch/test_pch.cpp)
  file(CONFIGURE OUTPUT ${source} CONTENT "// Host of the test programs' precompiled headers.\n")
  foreach(host test_pch test_pch_qt)
    add_library(${host} OBJECT ${source})
    target_compile_options(${host} PRIVATE ${VISTRELO_WARNINGS} ${VISTRELO_TEST_FLAGS})
    target_link_libraries(${host} PRIVATE GTest::gtest Threads::Threads)
  endforeach()
  target_precompile_headers(test_pch PRIVATE ${VISTRELO_TEST_PCH})
  # Only Qt6::Widgets: QtTest's headers test macros (QT_TESTCASE_BUILDDIR)
  # that differ from one test folder to the next.
  target_link_libraries(test_pch_qt PRIVATE Qt6::Widgets)
  target_precompile_headers(test_pch_qt PRIVATE ${VISTRELO_TEST_PCH} ${VISTRELO_TEST_PCH_QT})
endfunction()

# vistrelo_test(NAME SOURCES ... [DEPS ...] [LABELS ...])
# A GoogleTest program; each test case becomes its own ctest entry, run in a
# fresh process with private XDG folders (see tests/support/TestMain.cpp).
# A test that names Qt6::Test among its DEPS shares the Qt precompiled header.
function(vistrelo_test name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS;LABELS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/tests)
  target_compile_options(${name} PRIVATE ${VISTRELO_WARNINGS} ${VISTRELO_TEST_FLAGS})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} test_support GTest::gtest GTest::gmock Threads::Threads)
  vistrelo_test_pch_hosts()
  if("Qt6::Test" IN_LIST ARG_DEPS)
    # The Qt header was made with Qt Widgets' macros, which the test must define alike.
    target_link_libraries(${name} PRIVATE Qt6::Widgets)
    target_precompile_headers(${name} REUSE_FROM test_pch_qt)
  else()
    target_precompile_headers(${name} REUSE_FROM test_pch)
  endif()
  # gtest_discover_tests writes its PROPERTIES out word by word, which splits
  # a label list ("unit;integration") and shifts every property after it. So
  # the properties are set by a script of our own that ctest reads after the
  # discovered list (<name>_TESTS).
  set(labels unit ${ARG_LABELS})
  set_property(GLOBAL APPEND PROPERTY VISTRELO_UNIT_TESTS ${name})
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
  target_link_options(${name} PRIVATE -fsanitize=fuzzer)
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} Threads::Threads)
  set_property(GLOBAL APPEND PROPERTY VISTRELO_FUZZERS ${name})
endfunction()
