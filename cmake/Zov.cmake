# Shared build helpers of the suite.

# Adds every immediate subdirectory that has a CMakeLists.txt, in name order,
# so each module owns its own build file.
function(zov_add_subdirs)
  file(GLOB children LIST_DIRECTORIES true RELATIVE ${CMAKE_CURRENT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR}/*)
  list(SORT children)
  foreach(child IN LISTS children)
    if(IS_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}/${child} AND EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${child}/CMakeLists.txt)
      add_subdirectory(${child})
    endif()
  endforeach()
endfunction()

# zov_library(NAME SOURCES... [LIBS libs...]): a static library of the suite,
# with the repository root as include root ("platform/registry/registry.h").
function(zov_library name)
  cmake_parse_arguments(Z "" "" "SOURCES;LIBS" ${ARGN})
  add_library(${name} STATIC ${Z_SOURCES})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
  if(Z_LIBS)
    target_link_libraries(${name} PUBLIC ${Z_LIBS})
  endif()
endfunction()

# zov_unit_tests(PREFIX LIBS...): each tests/<name>_test.cpp of the current
# directory becomes the GoogleTest program <PREFIX>_<name>_test, run by CTest;
# each links the shared test helpers and the test main of tests/support.
function(zov_unit_tests prefix)
  file(GLOB tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/*_test.cpp)
  foreach(src IN LISTS tests)
    get_filename_component(stem ${src} NAME_WE)
    set(exe ${prefix}_${stem})
    add_executable(${exe} ${src})
    target_link_libraries(${exe} PRIVATE ${ARGN} zov_testsupport zov_testmain GTest::gmock Threads::Threads)
    target_include_directories(${exe} PRIVATE ${PROJECT_SOURCE_DIR})
    target_compile_definitions(${exe} PRIVATE ZOV_BIN_DIR="${PROJECT_BINARY_DIR}/bin" ZOV_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
    set_target_properties(${exe} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/tests)
    gtest_discover_tests(${exe} TEST_PREFIX "${prefix}." DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 300)
  endforeach()
endfunction()
