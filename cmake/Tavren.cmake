# Helpers shared by every folder of the tree.
#
# Unity build (TAVREN_UNITY_BUILD, on by default): the files of each target compile in batches of
# eight, each batch one translation unit. Within a target, two files must therefore not define the
# same name at file scope, not even in an anonymous namespace or as `static` (helpers, constants,
# test fixtures); a macro defined in a .cpp is #undef'd at its end; a file-level `using namespace`
# must not make a later file's names ambiguous. Batches change as files are added, so this holds
# for any two files of a target. A file that cannot share a unit opts out with
#   set_source_files_properties(file.cpp PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
# and a whole target with set_target_properties(target PROPERTIES UNITY_BUILD OFF)
# (tavren_add_test takes NO_UNITY for the same).

# Adds every child folder of the current source folder that has a CMakeLists.txt,
# in name order, so a new subsystem folder needs no edit of its parent.
function(tavren_add_subdirectories)
  file(GLOB children LIST_DIRECTORIES true RELATIVE ${CMAKE_CURRENT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR}/*)
  list(SORT children)
  foreach(child ${children})
    if(IS_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}/${child} AND EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${child}/CMakeLists.txt)
      add_subdirectory(${child})
    endif()
  endforeach()
endfunction()

# tavren_add_test(NAME name SOURCES a_test.cpp ... LIBS lib ... [LABELS l ...] [NO_UNITY])
# Tests set any environment they need themselves (the shared main sets the headless Qt platform).
# One GoogleTest executable whose cases are registered with CTest one by one.
function(tavren_add_test)
  if(NOT TAVREN_BUILD_TESTS)
    return()
  endif()
  cmake_parse_arguments(T "NO_UNITY" "NAME" "SOURCES;LIBS;LABELS" ${ARGN})
  add_executable(${T_NAME} ${T_SOURCES})
  if(T_NO_UNITY)
    set_target_properties(${T_NAME} PROPERTIES UNITY_BUILD OFF)
  endif()
  # Whole-archive keeps the sanitizer option hooks of the shared main in every program.
  target_link_libraries(${T_NAME} PRIVATE ${T_LIBS} platform_testing GTest::gtest GTest::gmock
    "$<LINK_LIBRARY:WHOLE_ARCHIVE,platform_test_main>")
  # A test program's own files compile unoptimised in the debug build: they are most of the
  # build's compile time and little of the tests' run time (the code under test keeps its flags).
  target_compile_options(${T_NAME} PRIVATE $<$<CONFIG:Debug>:-O0>)
  target_compile_definitions(${T_NAME} PRIVATE
    TAVREN_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
    TAVREN_BINARY_DIR="${PROJECT_BINARY_DIR}")
  set(props TIMEOUT 600)
  if(T_LABELS)
    list(APPEND props LABELS "${T_LABELS}")
  endif()
  gtest_discover_tests(${T_NAME}
    DISCOVERY_TIMEOUT 120
    DISCOVERY_MODE PRE_TEST
    PROPERTIES ${props})
endfunction()
