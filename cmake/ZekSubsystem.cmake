find_package(Threads REQUIRED)

# zek_subsystem(name) turns the .cpp files of the calling folder (and its detail/)
# into the OBJECT library `name`, which the root links into libzek.so.
function(zek_subsystem name)
  file(GLOB srcs CONFIGURE_DEPENDS
       ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/detail/*.cpp)
  add_library(${name} OBJECT ${srcs})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(${name} PRIVATE warnings)
  set_property(GLOBAL APPEND PROPERTY ZEK_SUBSYSTEMS ${name})
endfunction()

# zek_external_library(lib...) links outside libraries into libzek.so.
function(zek_external_library)
  set_property(GLOBAL APPEND PROPERTY ZEK_EXTERNAL_LIBS ${ARGN})
endfunction()

# zek_test_suite(name) builds tests/<name>/*_test.cpp into one GoogleTest program
# named <name>_tests and registers every test case with CTest.
function(zek_test_suite name)
  file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*_test.cpp)
  add_executable(${name}_tests ${srcs} ${ARGN})
  target_link_libraries(${name}_tests PRIVATE zek zek_test_support warnings
                        GTest::gtest_main GTest::gmock)
  target_compile_definitions(${name}_tests PRIVATE
      ZEK_TEST_DATA_DIR="${PROJECT_SOURCE_DIR}/tests/data/${name}")
  gtest_discover_tests(${name}_tests DISCOVERY_MODE PRE_TEST
                       PROPERTIES LABELS ${name})
endfunction()
