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
  set_target_properties(${T_NAME} PROPERTIES TAVREN_TEST_PROGRAM ON)
  if(T_NO_UNITY)
    set_target_properties(${T_NAME} PROPERTIES UNITY_BUILD OFF)
  endif()
  # Whole-archive keeps the sanitizer option hooks of the shared main in every program.
  target_link_libraries(${T_NAME} PRIVATE ${T_LIBS} platform_testing GTest::gtest GTest::gmock
    "$<LINK_LIBRARY:WHOLE_ARCHIVE,platform_test_main>")
  # A test program's own files compile unoptimised in the debug build: they are most of the
  # build's compile time and little of the tests' run time (the code under test keeps its flags).
  # Nor do they carry line tables: a failed assertion names its own file and line, and the
  # sanitizers' reports keep the lines of the code under test.
  target_compile_options(${T_NAME} PRIVATE $<$<CONFIG:Debug>:-O0 -g0>)
  # UBSan's checks make a test file take half as long again to compile; what they would check
  # there is the test's own code. The code under test keeps them, and AddressSanitizer stays on.
  if(TAVREN_SANITIZE)
    target_compile_options(${T_NAME} PRIVATE -fno-sanitize=undefined)
  endif()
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
  _tavren_offer_grouped_runs(${T_NAME} "${T_SOURCES}" "${T_LABELS}")
endfunction()

# Grouped runs. With TAVREN_TEST_GROUPED=1 in CTest's environment (scripts/test sets it), each
# test program runs its cases in a few processes, as GoogleTest shards of about
# TAVREN_TEST_CASES_PER_PROCESS cases, instead of one process per case after a listing run. A
# sanitized program spends most of a second starting and scanning for leaks at exit, which is
# more than most cases take. Every case still runs and a leak still fails its shard; a failure
# is reported under the shard's name (program-KofN) with the cases' own output. Without the
# variable, CTest lists every case on its own, for `ctest -R Case`.
set(TAVREN_TEST_CASES_PER_PROCESS 40 CACHE STRING "Cases per process in grouped test runs")

function(_tavren_offer_grouped_runs name sources labels)
  # The listing step gtest_discover_tests has just registered runs only in per-case mode.
  get_property(includes DIRECTORY PROPERTY TEST_INCLUDE_FILES)
  list(POP_BACK includes per_case)
  # Shards from the cases in the sources (a parameterised case counts once): enough to keep
  # the cores busy, few enough that starts stay a small part of the run.
  set(cases 0)
  foreach(source ${sources})
    get_filename_component(source ${source} ABSOLUTE)
    if(source MATCHES "\\.(cpp|cc|cxx)$")
      file(STRINGS ${source} found REGEX "^[ \t]*(TEST|TEST_F|TEST_P|TYPED_TEST|TYPED_TEST_P)[ \t]*\\(")
      list(LENGTH found n)
      math(EXPR cases "${cases} + ${n}")
    endif()
  endforeach()
  math(EXPR shards "(${cases} + ${TAVREN_TEST_CASES_PER_PROCESS} - 1) / ${TAVREN_TEST_CASES_PER_PROCESS}")
  if(shards LESS 1)
    set(shards 1)
  endif()
  math(EXPR last "${shards} - 1")
  set(label_property "")
  if(labels)
    set(label_property "LABELS [==[${labels}]==]")
  endif()
  set(grouped "")
  foreach(i RANGE ${last})
    math(EXPR k "${i} + 1")
    # COST starts the larger shards first when CTest has no timings of its own yet.
    math(EXPR cost "(${cases} + ${shards} - 1 - ${i}) / ${shards}")
    string(APPEND grouped
      "  add_test([==[${name}-${k}of${shards}]==] $<TARGET_PROPERTY:${name},CROSSCOMPILING_EMULATOR> [==[$<TARGET_FILE:${name}>]==])\n"
      "  set_tests_properties([==[${name}-${k}of${shards}]==] PROPERTIES\n"
      "    ENVIRONMENT \"GTEST_TOTAL_SHARDS=${shards};GTEST_SHARD_INDEX=${i}\"\n"
      "    WORKING_DIRECTORY [==[${CMAKE_CURRENT_BINARY_DIR}]==] TIMEOUT 1800 COST ${cost} ${label_property})\n")
  endforeach()
  set(script ${CMAKE_CURRENT_BINARY_DIR}/${name}_ctest.cmake)
  file(GENERATE OUTPUT ${script} CONTENT
"if(\"\$ENV{TAVREN_TEST_GROUPED}\" STREQUAL \"\" OR \"\$ENV{TAVREN_TEST_GROUPED}\" STREQUAL \"0\")
  include([==[${per_case}]==])
else()
${grouped}endif()
")
  list(APPEND includes ${script})
  set_property(DIRECTORY PROPERTY TEST_INCLUDE_FILES ${includes})
endfunction()

# Programs, libraries and benchmarks must build without GoogleTest: README command 1 builds them
# with the tests off. Fails the configuration where any of them links GoogleTest or the tests'
# main, directly or through a library, naming the path that leads there. Test programs (made by
# tavren_add_test) and the libraries only they link are exempt.
function(_tavren_gtest_path target out visited)
  set(${out} "" PARENT_SCOPE)
  get_target_property(type ${target} TYPE)
  set(links "")
  get_target_property(iface ${target} INTERFACE_LINK_LIBRARIES)
  if(iface)
    list(APPEND links ${iface})
  endif()
  if(NOT type STREQUAL "INTERFACE_LIBRARY")
    get_target_property(direct ${target} LINK_LIBRARIES)
    if(direct)
      list(APPEND links ${direct})
    endif()
  endif()
  foreach(link ${links})
    # $<LINK_ONLY:x> and $<LINK_LIBRARY:FEATURE,x> name x.
    string(REGEX REPLACE "^\\$<LINK_ONLY:(.*)>$" "\\1" link "${link}")
    string(REGEX REPLACE "^\\$<LINK_LIBRARY:[^,]*,(.*)>$" "\\1" link "${link}")
    if(link MATCHES "^(GTest::|gtest|gmock|platform_test_main$)")
      set(${out} "${target} -> ${link}" PARENT_SCOPE)
      return()
    endif()
    if(TARGET ${link} AND NOT link IN_LIST visited)
      list(APPEND visited ${link})
      _tavren_gtest_path(${link} path "${visited}")
      if(path)
        set(${out} "${target} -> ${path}" PARENT_SCOPE)
        return()
      endif()
    endif()
  endforeach()
endfunction()

function(_tavren_collect_targets dir out)
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(sub ${subdirs})
    _tavren_collect_targets(${sub} more)
    list(APPEND targets ${more})
  endforeach()
  set(${out} ${targets} PARENT_SCOPE)
endfunction()

function(tavren_check_no_test_links)
  _tavren_collect_targets(${PROJECT_SOURCE_DIR} targets)
  foreach(target ${targets})
    get_target_property(type ${target} TYPE)
    get_target_property(isTest ${target} TAVREN_TEST_PROGRAM)
    if(isTest OR NOT type MATCHES "^(EXECUTABLE|SHARED_LIBRARY|MODULE_LIBRARY)$")
      continue()
    endif()
    _tavren_gtest_path(${target} path "")
    if(path)
      message(FATAL_ERROR "${target} must build without GoogleTest, but links it: ${path}")
    endif()
  endforeach()
endfunction()
