# GoogleTest from Debian's sources, built with the cross compiler of this tree.
set(gtest_force_shared_crt ON CACHE BOOL "" FORCE)
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
set(BUILD_GMOCK ON CACHE BOOL "" FORCE)
add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL SYSTEM)
include(GoogleTest)

# quarn_add_test(NAME <exe> SOURCES ... [LIBS ...] [LABELS ...] [TIMEOUT s] [PREFIX p])
# One GoogleTest program, its cases discovered before the run and each run under Wine. PREFIX
# tells apart the cases of a program that builds another's sources again.
function(quarn_add_test)
  cmake_parse_arguments(T "" "NAME;TIMEOUT;PREFIX" "SOURCES;LIBS;LABELS" ${ARGN})
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 120)
  endif()
  add_executable(${T_NAME} ${T_SOURCES})
  target_link_libraries(${T_NAME} PRIVATE ${T_LIBS} GTest::gmock GTest::gtest_main)
  target_include_directories(${T_NAME} PRIVATE ${CMAKE_SOURCE_DIR})
  quarn_warnings(${T_NAME})
  gtest_discover_tests(${T_NAME}
    DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT 60
    TEST_PREFIX "${QUARN_ARCH}.${T_PREFIX}"
    PROPERTIES TIMEOUT ${T_TIMEOUT} LABELS "${T_LABELS}"
    WORKING_DIRECTORY ${CMAKE_BINARY_DIR}/bin)
endfunction()

# quarn_lock_tests(<exe> <lock>...): no case of the program runs beside another case that holds
# one of the same locks (a simulated scanner, the display's pointer, a file of the user's folder).
# The cases are known only at test time, so the locks are set by a script ctest reads then.
function(quarn_lock_tests target)
  set(locks "${ARGN}")
  set(script ${CMAKE_CURRENT_BINARY_DIR}/${target}_locks.cmake)
  file(WRITE ${script} "if(${target}_TESTS)\n  set_tests_properties(\${${target}_TESTS} PROPERTIES RESOURCE_LOCK \"${locks}\")\nendif()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${script})
endfunction()
