# Helpers shared by every target of the project.

function(quillotron_set_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic)
  if(QUILLOTRON_WARNINGS_AS_ERRORS)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
endfunction()

# The OpenCL driver of a program: the ICD loader (OpenCL::OpenCL), or the
# scripted driver of the unit tests (quillotron_fake_opencl).
function(quillotron_link_opencl_driver target driver)
  set_target_properties(${target} PROPERTIES QUILLOTRON_OPENCL_DRIVER ${driver})
endfunction()

# A test program: GoogleTest with its main, the core, and the warnings.
# Each folder adds its own *_test.cpp files with target_sources.
function(quillotron_add_test_executable target)
  add_executable(${target})
  quillotron_set_warnings(${target})
  target_link_libraries(${target} PRIVATE quillotron_core GTest::gtest GTest::gmock GTest::gtest_main)
  # The tests' own code takes microseconds beside the device's seconds; at
  # -O1 it compiles in about two thirds of the time -O3 takes. The code under
  # test, in the libraries, keeps the build's optimisation.
  target_compile_options(${target} PRIVATE $<$<CONFIG:Release>:-O1>)
endfunction()

# A target's files compile in batches of eight, one translation unit a batch
# (CMake's unity build): GoogleTest, nlohmann-json, CLI11 and <regex> are
# parsed and instantiated once a batch instead of once a file, which takes
# less than half the compile time. A name that two files of a batch both keep
# in an anonymous namespace is then a compile error.
function(quillotron_compile_in_batches target)
  set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE 8)
endfunction()

# The test files of a test program in batches; the sources under test that
# it compiles in stay translation units of their own, as in the programs.
# Called once the folders have added their files.
function(quillotron_batch_test_files target)
  get_target_property(sources ${target} SOURCES)
  list(FILTER sources EXCLUDE REGEX "_test\\.cpp$")
  if(sources)
    set_source_files_properties(${sources} TARGET_DIRECTORY ${target} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
  endif()
  quillotron_compile_in_batches(${target})
endfunction()

# The label lets a test preset pick one kind of test (the thread sanitizer
# runs the unit tests only). `environment` is one VAR=value for each test.
# Each test is a ctest test of its own, in a process of its own: for tests
# that take seconds, such as whole runs of the program.
function(quillotron_discover_tests target label environment)
  gtest_discover_tests(${target}
    DISCOVERY_TIMEOUT 60
    PROPERTIES ENVIRONMENT "${environment}" LABELS ${label})
endfunction()

# The tests of a program as `shards` ctest tests, `target.1/4` to
# `target.4/4`, each one process that runs every shards-th test in turn
# (GoogleTest's sharding), for tests of milliseconds. A process for each of
# them spent twenty times their run time starting up and, on a device,
# building the kernel program; a failing test is named in its shard's output.
function(quillotron_add_test_shards target label shards environment)
  math(EXPR last "${shards} - 1")
  foreach(index RANGE ${last})
    math(EXPR number "${index} + 1")
    add_test(NAME ${target}.${number}/${shards} COMMAND ${target})
    set_tests_properties(${target}.${number}/${shards} PROPERTIES
      LABELS ${label}
      ENVIRONMENT "${environment};GTEST_TOTAL_SHARDS=${shards};GTEST_SHARD_INDEX=${index}")
  endforeach()
endfunction()

# PoCL keeps compiled kernels in a cache; tests on the real device point it
# into the build tree so they depend neither on the home folder nor on what
# earlier runs left there.
set(QUILLOTRON_POCL_ENVIRONMENT "POCL_CACHE_DIR=${CMAKE_BINARY_DIR}/pocl-cache")
# Unit tests run against the scripted driver and own every allocation, so the
# leak checker watches them. Tests that load PoCL leave it off (see the
# sanitize preset): PoCL keeps allocations for the life of the process, and
# the checker's tracer is not reliable with PoCL's threads.
set(QUILLOTRON_UNIT_ENVIRONMENT "ASAN_OPTIONS=detect_leaks=1:abort_on_error=1")
