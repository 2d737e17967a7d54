# nx_static_library(name DIR dir [LIBS ...])
#   A static library made of every .cpp under dir/src (recursively), with dir/include public.
#   Sources are globbed so that adding a file needs no edit here.
function(nx_static_library name)
  cmake_parse_arguments(A "" "DIR" "LIBS" ${ARGN})
  file(GLOB_RECURSE srcs CONFIGURE_DEPENDS ${A_DIR}/src/*.cpp)
  if(NOT srcs)
    # A folder whose sources have not been written yet still offers its headers.
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${A_DIR}/include)
    target_link_libraries(${name} INTERFACE ${A_LIBS})
    set(NX_VIS_${name} INTERFACE PARENT_SCOPE)
    return()
  endif()
  add_library(${name} STATIC ${srcs})
  target_include_directories(${name} PUBLIC ${A_DIR}/include PRIVATE ${A_DIR}/src)
  target_link_libraries(${name} PUBLIC ${A_LIBS})
  set(NX_VIS_${name} PUBLIC PARENT_SCOPE)
endfunction()

# nx_test_suite(name DIR dir LIBS ...)
#   One GoogleTest program per test folder: every test_*.cpp in dir.
function(nx_test_suite name)
  cmake_parse_arguments(A "" "DIR" "LIBS" ${ARGN})
  file(GLOB srcs CONFIGURE_DEPENDS ${A_DIR}/*.cpp)
  if(NOT srcs)
    return()
  endif()
  add_executable(${name} ${srcs})
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR}/tests/support)
  target_link_libraries(${name} PRIVATE ${A_LIBS} nx_testsupport GTest::gtest GTest::gtest_main GTest::gmock)
  # The source folder is compiled in (a list-valued ENVIRONMENT property would be split at ';'
  # by test discovery); NXPRINT_SOURCE_DIR in the environment still overrides it.
  target_compile_definitions(${name} PRIVATE NXPRINT_DEFAULT_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60)
endfunction()
