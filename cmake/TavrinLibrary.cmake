# tavrin_include_root(TARGET SCOPE FOLDER...)
# Gives the target an include folder of its own holding only the named project folders
# (as links), so `#include "ui/layout.h"` finds the header only where the target may
# use it. SCOPE is PUBLIC, PRIVATE or INTERFACE as for target_include_directories.
function(tavrin_include_root target scope)
  set(root "${CMAKE_BINARY_DIR}/include-roots/${target}")
  foreach(folder IN LISTS ARGN)
    get_filename_component(parent "${root}/${folder}" DIRECTORY)
    file(MAKE_DIRECTORY "${parent}")
    file(CREATE_LINK "${PROJECT_SOURCE_DIR}/${folder}" "${root}/${folder}" SYMBOLIC)
  endforeach()
  target_include_directories(${target} ${scope} "${root}")
endfunction()

# tavrin_layer(NAME DIRS dir... DEPS target...)
# Builds one static library from every .cpp file in the given folders. A layer sees
# only its own folder and, through the layers it links, theirs: a header of a layer
# above or beside it is not found, so the one-way order of the layers is kept by the
# build itself.
function(tavrin_layer name)
  cmake_parse_arguments(ARG "" "" "DIRS;DEPS;SYSTEM" ${ARGN})
  set(sources "")
  foreach(dir IN LISTS ARG_DIRS)
    file(GLOB found CONFIGURE_DEPENDS "${dir}/*.cpp")
    list(APPEND sources ${found})
  endforeach()
  file(RELATIVE_PATH folder "${PROJECT_SOURCE_DIR}" "${CMAKE_CURRENT_SOURCE_DIR}")
  if(NOT sources)
    # A layer whose sources are still to come: headers and dependencies only.
    add_library(${name} INTERFACE)
    tavrin_include_root(${name} INTERFACE "${folder}")
    target_link_libraries(${name} INTERFACE ${ARG_DEPS})
    return()
  endif()
  add_library(${name} STATIC ${sources})
  tavrin_include_root(${name} PUBLIC "${folder}")
  target_link_libraries(${name} PUBLIC ${ARG_DEPS} PRIVATE ${ARG_SYSTEM})
endfunction()

# tavrin_test(NAME DIR dir... [SOURCES file...] DEPS target... [LABELS label] [LOCK name] [SERIAL])
# Tests that share a LOCK never run at the same time; SERIAL tests run beside no other.
# One GoogleTest executable per test folder, or per library whose folders it names;
# every case becomes a ctest test. Tests that only make sense on one system live in a
# subfolder named after it (linux, win32).
function(tavrin_test name)
  cmake_parse_arguments(ARG "SERIAL" "LOCK" "DIR;SOURCES;DEPS;LABELS" ${ARGN})
  set(sources "")
  foreach(dir IN LISTS ARG_DIR)
    file(GLOB found CONFIGURE_DEPENDS "${dir}/*.cpp" "${dir}/${TAVRIN_OS}/*.cpp")
    list(APPEND sources ${found})
  endforeach()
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
  if(ARG_SERIAL)
    list(APPEND properties RUN_SERIAL TRUE)
  endif()
  if(WIN32)
    # Under Wine every test runs in the session that the wine_session fixture started.
    list(APPEND properties FIXTURES_REQUIRED wine_session)
  endif()
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES ${properties})
endfunction()
