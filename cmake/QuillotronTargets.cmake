# Helpers shared by every target of the project.

function(quillotron_set_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic -Werror)
endfunction()

# A test program: GoogleTest with its main, the core, and warnings as errors.
# Each folder adds its own *_test.cpp files with target_sources.
function(quillotron_add_test_executable target)
  add_executable(${target})
  quillotron_set_warnings(${target})
  target_link_libraries(${target} PRIVATE quillotron_core GTest::gtest GTest::gmock GTest::gtest_main)
endfunction()

# PoCL keeps compiled kernels in a cache; tests point it into the build tree so
# they depend neither on the home folder nor on what earlier runs left there.
# The label lets a test preset pick one kind of test (the thread sanitizer
# runs the unit tests only).
function(quillotron_discover_tests target label)
  gtest_discover_tests(${target}
    DISCOVERY_TIMEOUT 60
    PROPERTIES ENVIRONMENT "POCL_CACHE_DIR=${CMAKE_BINARY_DIR}/pocl-cache" LABELS ${label})
endfunction()
