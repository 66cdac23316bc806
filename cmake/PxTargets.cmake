# px_library(name folder deps...): every .cpp under the folder goes into one static
# library. Folders that have no sources yet make no target, so the whole plan of the
# tree can be written down before every folder exists.
function(px_library name dir)
  file(GLOB_RECURSE srcs CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/${dir}/*.cpp)
  list(FILTER srcs EXCLUDE REGEX "/main\\.cpp$")
  if(NOT srcs)
    return()
  endif()
  add_library(${name} STATIC ${srcs})
  target_include_directories(${name} PUBLIC ${CMAKE_SOURCE_DIR} ${CMAKE_SOURCE_DIR}/${dir})
  set(deps)
  foreach(d ${ARGN})
    if(TARGET ${d} OR NOT d MATCHES "^(os_|framework|app|devserver|messaging|room|gifts|broadcast|feeds|accounts|elves|me)")
      list(APPEND deps ${d})
    endif()
  endforeach()
  target_link_libraries(${name} PUBLIC ${deps})
  px_precompile(${name})
endfunction()

# The standard and runtime headers nearly every file includes, compiled once per
# target: keeps the sanitizer build of the whole tree fast on small machines.
function(px_precompile name)
  if(PX_PCH)
    target_precompile_headers(${name} PRIVATE
      <string> <vector> <memory> <functional> <map> <unordered_map> <optional> <mutex>
      "${CMAKE_SOURCE_DIR}/os/core/Value.h" "${CMAKE_SOURCE_DIR}/os/core/Object.h" ${ARGN})
  endif()
endfunction()

# px_tests(name folder deps...): every .cpp under tests/<folder> makes one test
# executable, registered with CTest test by test.
function(px_tests name dir)
  file(GLOB_RECURSE srcs CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/${dir}/*.cpp)
  if(NOT srcs)
    return()
  endif()
  set(deps)
  foreach(d ${ARGN})
    if(TARGET ${d} OR NOT d MATCHES "^(os_|framework|app|devserver|px_test_support)")
      list(APPEND deps ${d})
    endif()
  endforeach()
  add_executable(${name} ${srcs})
  target_link_libraries(${name} PRIVATE ${deps} GTest::gtest GTest::gmock GTest::gtest_main)
  target_compile_definitions(${name} PRIVATE PX_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
  px_precompile(${name} <gtest/gtest.h>)
  # Each test process gets a data folder of its own (the app's sandbox root), so
  # tests run side by side never share user defaults, keychain or documents.
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 NO_PRETTY_VALUES
                       PROPERTIES TIMEOUT 120 ENVIRONMENT "PEXORA_HOME=${CMAKE_BINARY_DIR}/test-home/%p")
endfunction()
