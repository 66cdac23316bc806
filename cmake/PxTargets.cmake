# The tree's libraries, declared once in CMakeLists.txt, lowest floor first:
#
#   px_library(<name> <folder> [FILES <file>...] [LINKS <dependency>...])
#
# Every .cpp under <folder> goes into one static library, except what another
# declaration claims: a folder of its own inside it, or the files named with FILES
# (paths inside <folder>), which make a small library of their own (the broker's
# signature headers the devserver shares). A FILES library of headers only is an
# interface library.
#
# LINKS names what the library builds on: libraries declared above it (a folder
# with no sources yet makes no target and is left out) and outside targets or
# files. A library may not name one declared below it, so the order of the list
# is the order of the floors; scripts/check-includes holds every #include to the
# same links.
#
#   px_surfaces(<name>...)
#
# names the feature libraries that show the others only their `public/` folder
# (<folder>/public): scripts/check-includes fails on an include of any other header
# of theirs from another library. The floors below the features are whole surfaces.
#
# px_finish() makes the targets once everything is declared. tests/CMakeLists.txt
# then makes each library's test executable from tests/<folder> (px_tests()).

define_property(GLOBAL PROPERTY PX_LIBRARIES BRIEF_DOCS "libraries of the tree" FULL_DOCS "in declaration order")

function(px_library name dir)
  cmake_parse_arguments(PARSE_ARGV 2 arg "" "" "FILES;LINKS")
  get_property(declared GLOBAL PROPERTY PX_LIBRARIES)
  if(name IN_LIST declared)
    message(FATAL_ERROR "px_library(${name}) is declared twice")
  endif()
  foreach(d ${arg_LINKS})
    if(d STREQUAL name)
      message(FATAL_ERROR "px_library(${name}) links itself")
    endif()
  endforeach()
  set_property(GLOBAL APPEND PROPERTY PX_LIBRARIES ${name})
  set_property(GLOBAL PROPERTY PX_${name}_DIR ${dir})
  set_property(GLOBAL PROPERTY PX_${name}_FILES ${arg_FILES})
  set_property(GLOBAL PROPERTY PX_${name}_LINKS ${arg_LINKS})
endfunction()

function(px_surfaces)
  get_property(declared GLOBAL PROPERTY PX_LIBRARIES)
  foreach(name ${ARGN})
    if(NOT name IN_LIST declared)
      message(FATAL_ERROR "px_surfaces(${name}): no such library declared")
    endif()
    set_property(GLOBAL PROPERTY PX_${name}_SURFACE public)
  endforeach()
endfunction()

# The libraries of the tree that `name` builds on, itself included (as a set).
function(px_closure name out)
  set(seen ${name})
  set(todo ${name})
  get_property(all GLOBAL PROPERTY PX_LIBRARIES)
  while(todo)
    list(POP_FRONT todo cur)
    get_property(links GLOBAL PROPERTY PX_${cur}_LINKS)
    foreach(d ${links})
      if(d IN_LIST all AND NOT d IN_LIST seen)
        list(APPEND seen ${d})
        list(APPEND todo ${d})
      endif()
    endforeach()
  endwhile()
  set(${out} ${seen} PARENT_SCOPE)
endfunction()

# The sources of one declared library: its FILES, or its folder's .cpp files less
# what other declarations claim.
function(px_sources name out)
  get_property(dir GLOBAL PROPERTY PX_${name}_DIR)
  get_property(files GLOBAL PROPERTY PX_${name}_FILES)
  if(files)
    set(srcs)
    foreach(f ${files})
      if(NOT EXISTS ${CMAKE_SOURCE_DIR}/${dir}/${f})
        message(FATAL_ERROR "px_library(${name}): ${dir}/${f} does not exist")
      endif()
      if(f MATCHES "\\.cpp$")
        list(APPEND srcs ${CMAKE_SOURCE_DIR}/${dir}/${f})
      endif()
    endforeach()
    set(${out} ${srcs} PARENT_SCOPE)
    return()
  endif()
  file(GLOB_RECURSE srcs CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/${dir}/*.cpp)
  list(FILTER srcs EXCLUDE REGEX "/main\\.cpp$")
  get_property(all GLOBAL PROPERTY PX_LIBRARIES)
  foreach(other ${all})
    if(other STREQUAL name)
      continue()
    endif()
    get_property(odir GLOBAL PROPERTY PX_${other}_DIR)
    get_property(ofiles GLOBAL PROPERTY PX_${other}_FILES)
    if(ofiles AND odir STREQUAL dir)
      foreach(f ${ofiles})
        list(REMOVE_ITEM srcs ${CMAKE_SOURCE_DIR}/${dir}/${f})
      endforeach()
    elseif(NOT ofiles AND odir MATCHES "^${dir}/")
      list(FILTER srcs EXCLUDE REGEX "^${CMAKE_SOURCE_DIR}/${odir}/")
    endif()
  endforeach()
  set(${out} ${srcs} PARENT_SCOPE)
endfunction()

function(px_finish)
  get_property(all GLOBAL PROPERTY PX_LIBRARIES)
  set(made)
  foreach(name ${all})
    get_property(dir GLOBAL PROPERTY PX_${name}_DIR)
    get_property(files GLOBAL PROPERTY PX_${name}_FILES)
    get_property(links GLOBAL PROPERTY PX_${name}_LINKS)
    # Links to the tree's own libraries must point down the list.
    list(FIND all ${name} ni)
    set(deps)
    foreach(d ${links})
      if(d IN_LIST all)
        list(FIND all ${d} di)
        if(di GREATER ni)
          message(FATAL_ERROR "px_library(${name}) links ${d}, which is declared below it")
        endif()
        if(NOT d IN_LIST made)
          continue()  # declared above but without sources yet
        endif()
      endif()
      list(APPEND deps ${d})
    endforeach()
    px_sources(${name} srcs)
    if(srcs)
      add_library(${name} STATIC ${srcs})
      px_unity_alone(${srcs})
      target_include_directories(${name} PUBLIC ${CMAKE_SOURCE_DIR})
      target_link_libraries(${name} PUBLIC ${deps})
      px_precompile(${name})
      if(PX_SANITIZE AND NOT name IN_LIST PX_OPTIMISED_LIBS)
        target_compile_options(${name} PRIVATE -O0)
      endif()
    elseif(files)
      add_library(${name} INTERFACE)
      target_include_directories(${name} INTERFACE ${CMAKE_SOURCE_DIR})
      target_link_libraries(${name} INTERFACE ${deps})
    else()
      continue()
    endif()
    list(APPEND made ${name})
  endforeach()
  set_property(GLOBAL PROPERTY PX_MADE ${made})
endfunction()

# The sources named in PX_UNITY_ALONE (paths from the root) compile on their own,
# outside the unity batches.
function(px_unity_alone)
  foreach(src ${ARGN})
    file(RELATIVE_PATH rel ${CMAKE_SOURCE_DIR} ${src})
    if(rel IN_LIST PX_UNITY_ALONE)
      set_source_files_properties(${src} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
    endif()
  endforeach()
endfunction()

# One precompiled header for the whole tree (PX_PCH): the standard headers nearly
# every file includes and the value and object headers, compiled once and reused by
# every target (they share the same flags).
function(px_precompile name)
  if(NOT PX_PCH)
    return()
  endif()
  if(NOT TARGET px_pch)
    file(WRITE ${CMAKE_BINARY_DIR}/px_pch.cpp "// The shared precompiled header is built from this file.\n")
    add_library(px_pch OBJECT ${CMAKE_BINARY_DIR}/px_pch.cpp)
    target_include_directories(px_pch PRIVATE ${CMAKE_SOURCE_DIR})
    set_target_properties(px_pch PROPERTIES UNITY_BUILD OFF)
    target_precompile_headers(px_pch PRIVATE
      <string> <vector> <memory> <functional> <map> <unordered_map> <optional> <mutex>
      "${CMAKE_SOURCE_DIR}/os/core/Value.h" "${CMAKE_SOURCE_DIR}/os/core/Object.h")
  endif()
  target_precompile_headers(${name} REUSE_FROM px_pch)
endfunction()

# Test code compiles without optimisation: the test macros' expansion is what the
# optimiser spends most on (half of a test batch's compile time under the
# sanitizers), and a test body gains nothing from it. The sanitizers stay on, less
# AddressSanitizer's scope check of the test bodies' own locals: every temporary of
# every EXPECT gets poisoned and unpoisoned, a fifth of a test batch's compile time.
# The code under test keeps that check too. Its unity batches are larger
# (PX_UNITY_TEST_BATCH_SIZE).
function(px_test_flags name)
  target_compile_options(${name} PRIVATE -O0)
  if(PX_SANITIZE)
    target_compile_options(${name} PRIVATE -fno-sanitize-address-use-after-scope)
  endif()
  set_target_properties(${name} PROPERTIES UNITY_BUILD_BATCH_SIZE ${PX_UNITY_TEST_BATCH_SIZE})
endfunction()

# px_tests(<support>...): each library that owns a folder gets a test executable
# from the .cpp files under tests/<folder> (less the folders of libraries inside
# it), registered with CTest as one test (and one per suite besides for the
# executables in PX_TESTS_PROCESS_PER_SUITE). It links the library, each test support whose floor
# it builds on and GoogleTest, and nothing else, so a feature's tests build against
# that feature and what it stands on. Also writes the map scripts/check-includes
# reads.
function(px_tests)
  get_property(all GLOBAL PROPERTY PX_LIBRARIES)
  get_property(made GLOBAL PROPERTY PX_MADE)
  set(map "# Written by CMake (cmake/PxTargets.cmake) for scripts/check-includes.\n")
  string(APPEND map "# own <target> <folder or file>: who owns a source; may <target> <targets...>: what it may include;\n")
  string(APPEND map "# surface <target> <folder>: the only headers of <target> another library may include.\n")
  foreach(name ${all})
    get_property(dir GLOBAL PROPERTY PX_${name}_DIR)
    get_property(files GLOBAL PROPERTY PX_${name}_FILES)
    px_closure(${name} closure)
    if(files)
      foreach(f ${files})
        string(APPEND map "own ${name} ${dir}/${f}\n")
      endforeach()
    else()
      string(APPEND map "own ${name} ${dir}\n")
    endif()
    list(JOIN closure " " words)
    string(APPEND map "may ${name} ${words}\n")
    get_property(surface GLOBAL PROPERTY PX_${name}_SURFACE)
    if(surface)
      string(APPEND map "surface ${name} ${dir}/${surface}\n")
    endif()
    if(files)
      continue()  # a FILES library is tested with its folder
    endif()

    # What the tests of this library may include and link: every test support
    # whose floor the library builds on.
    set(support)
    set(support_closure)
    foreach(candidate ${ARGN})
      get_property(floor GLOBAL PROPERTY PX_SUPPORT_${candidate}_FLOOR)
      if(TARGET ${candidate} AND floor IN_LIST closure)
        list(APPEND support ${candidate})
        get_property(candidate_may GLOBAL PROPERTY PX_SUPPORT_${candidate}_MAY)
        list(APPEND support_closure ${candidate_may})
      endif()
    endforeach()
    set(test_may ${name}_tests ${closure} ${support_closure})
    foreach(c ${closure})
      list(APPEND test_may ${c}_tests)
    endforeach()
    list(REMOVE_DUPLICATES test_may)
    string(APPEND map "own ${name}_tests tests/${dir}\n")
    list(JOIN test_may " " words)
    string(APPEND map "may ${name}_tests ${words}\n")

    if(NOT name IN_LIST made)
      continue()
    endif()
    file(GLOB_RECURSE srcs CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/${dir}/*.cpp)
    foreach(other ${all})
      get_property(odir GLOBAL PROPERTY PX_${other}_DIR)
      get_property(ofiles GLOBAL PROPERTY PX_${other}_FILES)
      if(NOT ofiles AND odir MATCHES "^${dir}/")
        list(FILTER srcs EXCLUDE REGEX "^${CMAKE_SOURCE_DIR}/tests/${odir}/")
      endif()
    endforeach()
    if(NOT srcs)
      continue()
    endif()
    add_executable(${name}_tests ${srcs})
    px_unity_alone(${srcs})
    target_link_libraries(${name}_tests PRIVATE ${name} ${support} GTest::gtest GTest::gmock GTest::gtest_main)
    px_test_flags(${name}_tests)
    target_compile_definitions(${name}_tests PRIVATE PX_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
    # A fixed-address executable: each test runs in a process of its own, and a
    # position-independent one spends a third of its start relocating the
    # sanitizers' static data (a million pointers).
    target_link_options(${name}_tests PRIVATE -no-pie)
    px_precompile(${name}_tests)
    # Each test process gets a data folder of its own (the app's sandbox root), so
    # tests run side by side never share user defaults, keychain or documents. It
    # runs in the source root, where a person running a test binary by hand stands:
    # a test must pass from any folder and leave nothing in the current one (the
    # snapshot helper fails a picture drawn over its reviewed reference there).
    if(${name}_tests IN_LIST PX_TESTS_PROCESS_PER_SUITE)
      # One process per test suite, as `<x>_tests.<Suite>`. The suites are read
      # from the sources, so editing one configures again.
      set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${srcs})
      set(suites)
      foreach(src ${srcs})
        file(STRINGS ${src} lines REGEX "^(TEST|TEST_F|TEST_P)\\(")
        foreach(line ${lines})
          if(line MATCHES "^TEST(_F|_P)?\\( *([A-Za-z0-9_]+)")
            list(APPEND suites ${CMAKE_MATCH_2})
          endif()
        endforeach()
      endforeach()
      list(REMOVE_DUPLICATES suites)
      # A parameterised suite runs under its instantiation's prefix ("Ways/Suite.Case/0"),
      # so each entry takes the suite under any prefix too.
      foreach(suite ${suites})
        add_test(NAME ${name}_tests.${suite} COMMAND ${name}_tests "--gtest_filter=${suite}.*:*/${suite}.*"
                 WORKING_DIRECTORY ${CMAKE_SOURCE_DIR})
        set_tests_properties(${name}_tests.${suite} PROPERTIES TIMEOUT 1200
                             ENVIRONMENT "PEXORA_HOME=${CMAKE_BINARY_DIR}/test-home/%p")
      endforeach()
      # And once more whole, in one process, as `<x>_tests`: what one test leaves set
      # for the process shows only there. The suites named in PX_TESTS_SUITES_APART
      # (as `<x>_tests.<Suite>`) are left out of it.
      set(apart)
      foreach(suite ${suites})
        if(${name}_tests.${suite} IN_LIST PX_TESTS_SUITES_APART)
          list(APPEND apart "${suite}.*")
        endif()
      endforeach()
      set(whole)
      if(apart)
        list(JOIN apart ":" whole)
        set(whole "--gtest_filter=-${whole}")
      endif()
      add_test(NAME ${name}_tests COMMAND ${name}_tests ${whole} WORKING_DIRECTORY ${CMAKE_SOURCE_DIR})
      set_tests_properties(${name}_tests PROPERTIES TIMEOUT 1800
                           ENVIRONMENT "PEXORA_HOME=${CMAKE_BINARY_DIR}/test-home/%p")
    else()
      # The whole executable in one process: its fixtures start each test afresh, and
      # a sanitizer process costs more to start than most tests take. Run one test
      # with `build/dev/tests/<x>_tests --gtest_filter=Suite.Name`.
      add_test(NAME ${name}_tests COMMAND ${name}_tests WORKING_DIRECTORY ${CMAKE_SOURCE_DIR})
      set_tests_properties(${name}_tests PROPERTIES TIMEOUT 1800
                           ENVIRONMENT "PEXORA_HOME=${CMAKE_BINARY_DIR}/test-home/%p")
    endif()
  endforeach()
  get_property(support_owners GLOBAL PROPERTY PX_SUPPORT_OWNERS)
  string(APPEND map "${support_owners}")
  file(WRITE ${CMAKE_BINARY_DIR}/px-layers.txt "${map}")
endfunction()

# px_test_support(<name> <folder> <floor library> <links...>): a library of test
# fixtures from tests/<folder>, for the tests of `floor` and everything above it.
function(px_test_support name dir floor)
  file(GLOB_RECURSE srcs CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/${dir}/*.cpp)
  if(NOT srcs OR NOT TARGET ${floor})
    return()
  endif()
  add_library(${name} STATIC ${srcs})
  px_unity_alone(${srcs})
  target_include_directories(${name} PUBLIC ${CMAKE_SOURCE_DIR})
  target_link_libraries(${name} PUBLIC ${floor} ${ARGN} GTest::gtest)
  px_test_flags(${name})
  px_precompile(${name})
  # What the support may include, for the include map.
  set(may ${name})
  foreach(d ${floor} ${ARGN})
    get_property(dmay GLOBAL PROPERTY PX_SUPPORT_${d}_MAY)
    if(dmay)
      list(APPEND may ${dmay})
    else()
      px_closure(${d} c)
      list(APPEND may ${c})
    endif()
  endforeach()
  list(REMOVE_DUPLICATES may)
  set_property(GLOBAL PROPERTY PX_SUPPORT_${name}_MAY ${may})
  set_property(GLOBAL PROPERTY PX_SUPPORT_${name}_FLOOR ${floor})
  list(JOIN may " " words)
  set_property(GLOBAL APPEND_STRING PROPERTY PX_SUPPORT_OWNERS "own ${name} tests/${dir}\nmay ${name} ${words}\n")
endfunction()
