# tavrin_layer(NAME DIRS dir... DEPS target...)
# Builds one static library from every .cpp file in the given folders. A layer can
# include only its own headers and those of the layers it links, so the one-way
# order of the layers is kept by the build itself.
function(tavrin_layer name)
  cmake_parse_arguments(ARG "" "" "DIRS;DEPS;SYSTEM" ${ARGN})
  set(sources "")
  foreach(dir IN LISTS ARG_DIRS)
    file(GLOB found CONFIGURE_DEPENDS "${dir}/*.cpp")
    list(APPEND sources ${found})
  endforeach()
  if(NOT sources)
    # A layer whose sources are still to come: headers and dependencies only.
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE "${PROJECT_SOURCE_DIR}")
    target_link_libraries(${name} INTERFACE ${ARG_DEPS})
    return()
  endif()
  add_library(${name} STATIC ${sources})
  target_include_directories(${name} PUBLIC "${PROJECT_SOURCE_DIR}")
  target_link_libraries(${name} PUBLIC ${ARG_DEPS} PRIVATE ${ARG_SYSTEM})
endfunction()

# tavrin_test(NAME DIR dir [SOURCES file...] DEPS target... [LABELS label...] [LOCK name])
# Tests that share a LOCK never run at the same time.
# One GoogleTest executable per test folder; every case becomes a ctest test. Tests
# that only make sense on one system live in a subfolder named after it (linux, win32).
function(tavrin_test name)
  cmake_parse_arguments(ARG "" "DIR;LOCK" "SOURCES;DEPS;LABELS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS "${ARG_DIR}/*.cpp" "${ARG_DIR}/${TAVRIN_OS}/*.cpp")
  list(APPEND sources ${ARG_SOURCES})
  if(NOT sources)
    return()
  endif()
  add_executable(${name} ${sources})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} GTest::gtest_main)
  # No test may hang a run: each ends after two minutes at most.
  set(properties TIMEOUT 120 ENVIRONMENT "TAVRIN_TEST_BIN=${CMAKE_BINARY_DIR}")
  if(ARG_LABELS)
    list(APPEND properties LABELS "${ARG_LABELS}")
  endif()
  if(ARG_LOCK)
    list(APPEND properties RESOURCE_LOCK "${ARG_LOCK}")
  endif()
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES ${properties})
endfunction()
