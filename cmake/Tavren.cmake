# Helpers shared by every folder of the tree.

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

# tavren_add_test(NAME name SOURCES a_test.cpp ... LIBS lib ... [LABELS l ...] [ENV K=V ...])
# One GoogleTest executable whose cases are registered with CTest one by one.
function(tavren_add_test)
  if(NOT TAVREN_BUILD_TESTS)
    return()
  endif()
  cmake_parse_arguments(T "" "NAME" "SOURCES;LIBS;LABELS;ENV" ${ARGN})
  add_executable(${T_NAME} ${T_SOURCES})
  target_link_libraries(${T_NAME} PRIVATE ${T_LIBS} GTest::gtest GTest::gmock GTest::gtest_main)
  target_compile_definitions(${T_NAME} PRIVATE
    TAVREN_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
    TAVREN_BINARY_DIR="${PROJECT_BINARY_DIR}")
  set(env QT_QPA_PLATFORM=offscreen
          ASAN_OPTIONS=detect_leaks=1:abort_on_error=0
          LSAN_OPTIONS=suppressions=${PROJECT_SOURCE_DIR}/cmake/lsan.supp:print_suppressions=0
          UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
          ${T_ENV})
  set(props ENVIRONMENT "${env}" TIMEOUT 600)
  if(T_LABELS)
    list(APPEND props LABELS "${T_LABELS}")
  endif()
  gtest_discover_tests(${T_NAME}
    DISCOVERY_TIMEOUT 120
    DISCOVERY_MODE PRE_TEST
    PROPERTIES ${props})
endfunction()
