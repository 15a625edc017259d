# Helpers shared by the module folders.

set(VOSTREL_WARNINGS -Wall -Wextra)

# Adds every folder below ROOT (one or two levels deep) that has a CMakeLists.txt.
function(vostrel_add_module_folders root)
  file(GLOB children LIST_DIRECTORIES true CONFIGURE_DEPENDS
       "${CMAKE_SOURCE_DIR}/${root}/*/CMakeLists.txt"
       "${CMAKE_SOURCE_DIR}/${root}/*/*/CMakeLists.txt")
  list(SORT children)
  foreach(lists ${children})
    get_filename_component(dir "${lists}" DIRECTORY)
    file(RELATIVE_PATH rel "${CMAKE_SOURCE_DIR}" "${dir}")
    if(rel STREQUAL "src/game/main")
      continue()
    endif()
    add_subdirectory("${dir}")
  endforeach()
endfunction()

# vostrel_library(NAME [DEPS targets...] [PRIVATE_DEPS targets...])
# A static library of every .cpp/.c file in the calling folder and below.
function(vostrel_library name)
  cmake_parse_arguments(ARG "" "" "DEPS;PRIVATE_DEPS" ${ARGN})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS
       "${CMAKE_CURRENT_SOURCE_DIR}/*.cpp" "${CMAKE_CURRENT_SOURCE_DIR}/*.c")
  if(NOT sources)
    set(sources "${CMAKE_SOURCE_DIR}/cmake/empty.cpp")
  endif()
  add_library(${name} STATIC ${sources})
  target_include_directories(${name} PUBLIC "${CMAKE_SOURCE_DIR}/src")
  target_compile_options(${name} PRIVATE ${VOSTREL_WARNINGS})
  target_link_libraries(${name} PUBLIC ${ARG_DEPS} PRIVATE ${ARG_PRIVATE_DEPS})
  # An area below the library folder states its own extra links and options in a
  # link.cmake beside its sources (it refers to the library as ${VOSTREL_TARGET}).
  file(GLOB_RECURSE snippets CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/*/link.cmake")
  set(VOSTREL_TARGET ${name})
  foreach(snippet ${snippets})
    include("${snippet}")
  endforeach()
endfunction()

# vostrel_test(NAME [DEPS targets...])
# One GoogleTest program of every .cpp file in the calling folder; each test case
# becomes a CTest test. Tests run with the calling folder's fixtures/ available
# through the VOSTREL_TEST_DATA definition.
function(vostrel_test name)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/*.cpp")
  add_executable(${name} ${sources})
  target_compile_options(${name} PRIVATE ${VOSTREL_WARNINGS})
  target_include_directories(${name} PRIVATE "${CMAKE_SOURCE_DIR}/src" "${CMAKE_SOURCE_DIR}/tests")
  target_compile_definitions(${name} PRIVATE
    VOSTREL_TEST_DATA="${CMAKE_CURRENT_SOURCE_DIR}/fixtures"
    VOSTREL_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} GTest::gtest GTest::gmock GTest::gtest_main Threads::Threads)
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
                       WORKING_DIRECTORY "${CMAKE_CURRENT_BINARY_DIR}")
endfunction()

# vostrel_bench(NAME [DEPS targets...]): one Google Benchmark program of the folder.
function(vostrel_bench name)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/*.cpp")
  add_executable(${name} ${sources})
  target_compile_options(${name} PRIVATE ${VOSTREL_WARNINGS})
  target_include_directories(${name} PRIVATE "${CMAKE_SOURCE_DIR}/src" "${CMAKE_SOURCE_DIR}/bench")
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} benchmark::benchmark benchmark::benchmark_main)
endfunction()

# vostrel_fuzz(NAME SOURCE file.cpp CORPUS dir [DEPS targets...] [SECONDS s])
# A fuzz entry point (LLVMFuzzerTestOneInput) built with the bounded mutation
# driver and run as a CTest test over its corpus folder. Under clang with
# VOSTREL_LIBFUZZER=ON the same entry point also links with libFuzzer.
option(VOSTREL_LIBFUZZER "Also build libFuzzer programs (clang only)" OFF)
function(vostrel_fuzz name)
  cmake_parse_arguments(ARG "" "SOURCE;CORPUS;SECONDS" "DEPS" ${ARGN})
  if(NOT ARG_SECONDS)
    set(ARG_SECONDS 20)
  endif()
  add_executable(${name} "${ARG_SOURCE}" "${CMAKE_SOURCE_DIR}/tests/support/fuzz_driver.cpp")
  target_compile_options(${name} PRIVATE ${VOSTREL_WARNINGS})
  target_include_directories(${name} PRIVATE "${CMAKE_SOURCE_DIR}/src")
  target_link_libraries(${name} PRIVATE ${ARG_DEPS})
  add_test(NAME ${name} COMMAND ${name} -seconds=${ARG_SECONDS} "${ARG_CORPUS}")
  if(VOSTREL_LIBFUZZER AND CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    add_executable(${name}_libfuzzer "${ARG_SOURCE}")
    target_include_directories(${name}_libfuzzer PRIVATE "${CMAKE_SOURCE_DIR}/src")
    target_compile_options(${name}_libfuzzer PRIVATE -fsanitize=fuzzer)
    target_link_options(${name}_libfuzzer PRIVATE -fsanitize=fuzzer)
    target_link_libraries(${name}_libfuzzer PRIVATE ${ARG_DEPS})
  endif()
endfunction()
