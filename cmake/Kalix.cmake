# Build functions: one per kind of library, so that a new library is one line.

function(kalix_add_subdirs)
  foreach(dir IN LISTS ARGN)
    if(EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${dir}/CMakeLists.txt)
      add_subdirectory(${dir})
    endif()
  endforeach()
endfunction()

# Adds every immediate child folder of DIR that holds a CMakeLists.txt, in name order.
function(kalix_add_children dir)
  if(NOT EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${dir})
    return()
  endif()
  file(GLOB children RELATIVE ${CMAKE_CURRENT_SOURCE_DIR}/${dir} ${CMAKE_CURRENT_SOURCE_DIR}/${dir}/*)
  list(SORT children)
  foreach(child IN LISTS children)
    if(EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${dir}/${child}/CMakeLists.txt)
      add_subdirectory(${dir}/${child})
    endif()
  endforeach()
endfunction()

# A shared library that lands in build/lib with RUNPATH $ORIGIN.
#   kalix_shared_library(<target> [OUTPUT_NAME <name>] SOURCES ... [LIBS ...] [INCLUDES ...])
function(kalix_shared_library target)
  cmake_parse_arguments(A "" "OUTPUT_NAME" "SOURCES;LIBS;INCLUDES;PUBLIC_INCLUDES" ${ARGN})
  add_library(${target} SHARED ${A_SOURCES})
  if(A_OUTPUT_NAME)
    set_target_properties(${target} PROPERTIES OUTPUT_NAME ${A_OUTPUT_NAME})
  endif()
  set_target_properties(${target} PROPERTIES
    BUILD_RPATH "$ORIGIN"
    INSTALL_RPATH "$ORIGIN"
    C_VISIBILITY_PRESET default
    CXX_VISIBILITY_PRESET default)
  # RUNPATH (not RPATH), so that LD_LIBRARY_PATH can still point a CIMOM elsewhere.
  target_link_options(${target} PRIVATE -Wl,--enable-new-dtags)
  if(A_LIBS)
    target_link_libraries(${target} PRIVATE ${A_LIBS})
  endif()
  if(A_INCLUDES)
    target_include_directories(${target} PRIVATE ${A_INCLUDES})
  endif()
  if(A_PUBLIC_INCLUDES)
    target_include_directories(${target} PUBLIC ${A_PUBLIC_INCLUDES})
  endif()
endfunction()

# A program that lands in build/bin and finds the libraries in build/lib.
function(kalix_program target)
  cmake_parse_arguments(A "" "" "SOURCES;LIBS;INCLUDES" ${ARGN})
  add_executable(${target} ${A_SOURCES})
  set_target_properties(${target} PROPERTIES BUILD_RPATH "$ORIGIN/../lib" INSTALL_RPATH "$ORIGIN/../lib")
  target_link_options(${target} PRIVATE -Wl,--enable-new-dtags)
  if(A_LIBS)
    target_link_libraries(${target} PRIVATE ${A_LIBS})
  endif()
  if(A_INCLUDES)
    target_include_directories(${target} PRIVATE ${A_INCLUDES})
  endif()
endfunction()

# What every library of the system links: the provider kit and the storage-access library.
set(KALIX_SYSTEM_LIBS provkit wbemkalixi cmpi_headers)

# A provider library of the system: libKALIX_<Class>.so
#   kalix_system_provider(<Class> SOURCES ... [LIBS ...])
function(kalix_system_provider class)
  cmake_parse_arguments(A "" "" "SOURCES;LIBS" ${ARGN})
  kalix_shared_library(KALIX_${class} SOURCES ${A_SOURCES} LIBS ${KALIX_SYSTEM_LIBS} ${A_LIBS})
endfunction()

# An association provider library lib<Class>.so (Class: the CIM association class,
# KALIX_...): the association framework (target kalix_assoc_framework) with the wiring
# row <DIR>/wiring.h, by default cmpi/providers/<Class>. Only the two factories are
# exported.
#   kalix_association_provider(<Class> [DIR <folder>])
function(kalix_association_provider class)
  cmake_parse_arguments(A "" "DIR" "" ${ARGN})
  if(NOT A_DIR)
    set(A_DIR ${CMAKE_SOURCE_DIR}/cmpi/providers/${class})
  endif()
  kalix_shared_library(${class}
    SOURCES ${CMAKE_SOURCE_DIR}/cmpi/providers/assoc/assoc_entry.cpp
    LIBS kalix_assoc_framework ${KALIX_SYSTEM_LIBS}
    INCLUDES ${A_DIR})
  target_compile_definitions(${class} PRIVATE KVR_ASSOC_LIBRARY=${class})
  set_target_properties(${class} PROPERTIES CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)
endfunction()

# An entry provider library built from the shim template: libKALIX_<Class>.so.
# Its folder (cmpi/providers/<Class>, or platform/providers/<Class> for a row
# marked PLATFORM) holds only its config.h; the template source is compiled
# once per library against it and linked with the body compiled once
# (kalix_shim_core). SOURCE replaces the template source (the dispatchers).
# Each row is built in the tree named by KALIX_PROVIDER_TREE (system or platform).
# EXTRA adds sources of the library's own (an indication MI of its own).
#   kalix_instance_provider(<Class> [PLATFORM] [SOURCE <file>] [EXTRA <file>...])
function(kalix_instance_provider class)
  cmake_parse_arguments(A "PLATFORM" "SOURCE;DIR" "EXTRA" ${ARGN})
  # The row's folder is named after the class unless DIR names it.
  if(NOT A_DIR)
    set(A_DIR ${class})
  endif()
  if(A_PLATFORM)
    set(tree platform)
    set(dir ${CMAKE_SOURCE_DIR}/platform/providers/${A_DIR})
  else()
    set(tree system)
    set(dir ${CMAKE_SOURCE_DIR}/cmpi/providers/${A_DIR})
  endif()
  if(NOT "${KALIX_PROVIDER_TREE}" STREQUAL "${tree}")
    return()
  endif()
  if(NOT A_SOURCE)
    set(A_SOURCE ${CMAKE_SOURCE_DIR}/cmpi/providers/shim/shim_entry.cpp)
  endif()
  kalix_shared_library(${class}
    SOURCES ${A_SOURCE} ${A_EXTRA}
    LIBS kalix_shim_core ${KALIX_SYSTEM_LIBS}
    INCLUDES ${dir})
  set_target_properties(${class} PROPERTIES CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)
endfunction()

# A model library of the system: lib<name>model.so
#   kalix_system_model(<name> SOURCES ... [LIBS ...])
function(kalix_system_model name)
  cmake_parse_arguments(A "" "" "SOURCES;LIBS" ${ARGN})
  kalix_shared_library(${name}model SOURCES ${A_SOURCES} LIBS ${KALIX_SYSTEM_LIBS} ${A_LIBS})
endfunction()

# A model library that stands in for one outside the system: lib<name>model.so, the
# outside model skeleton (platform/models/common) with the library's table in SOURCES.
# INDICATIONS adds the skeleton's indication callbacks, MODIFY its setInstanceImpl.
#   kalix_outside_model(<name> SOURCES ... [INDICATIONS] [MODIFY] [DELETE] [METHODS] [LIBS ...])
function(kalix_outside_model name)
  cmake_parse_arguments(A "INDICATIONS;MODIFY;DELETE;METHODS" "" "SOURCES;LIBS" ${ARGN})
  set(parts kalix_outside_model)
  foreach(part INDICATIONS MODIFY DELETE METHODS)
    if(A_${part})
      string(TOLOWER ${part} lower)
      string(REGEX REPLACE "s$" "" lower ${lower})
      if(lower STREQUAL "indication")
        list(APPEND parts kalix_outside_indication)
      else()
        list(APPEND parts kalix_outside_${lower})
      endif()
    endif()
  endforeach()
  kalix_shared_library(${name}model SOURCES ${A_SOURCES} LIBS ${parts} ${KALIX_SYSTEM_LIBS} ${A_LIBS})
  set_target_properties(${name}model PROPERTIES CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)
endfunction()

# A provider library that stands in for one outside the system: libKALIX_<Class>.so
function(kalix_platform_provider class)
  cmake_parse_arguments(A "" "" "SOURCES;LIBS" ${ARGN})
  kalix_shared_library(KALIX_${class} SOURCES ${A_SOURCES} LIBS ${KALIX_SYSTEM_LIBS} ${A_LIBS})
endfunction()

# Libraries built for the tests only (test providers, test models) land here, never
# in build/lib, the folder a user copies into a CIMOM.
set(KALIX_TEST_LIB_DIR ${CMAKE_BINARY_DIR}/tests/lib)

# Moves test libraries made by the functions above into the tests' own folder; they still
# find the system's libraries in build/lib.
#   kalix_test_libraries(<target> ...)
function(kalix_test_libraries)
  foreach(target IN LISTS ARGN)
    set_target_properties(${target} PROPERTIES
      LIBRARY_OUTPUT_DIRECTORY ${KALIX_TEST_LIB_DIR}
      BUILD_RPATH "$ORIGIN;${CMAKE_BINARY_DIR}/lib")
  endforeach()
endfunction()

# Fails the configure step when a prerequisite of a test suite is missing: a suite
# that is not built must not pass as a green run.
#   kalix_test_requires(<target> ...)
function(kalix_test_requires)
  foreach(target IN LISTS ARGN)
    if(NOT TARGET ${target})
      message(FATAL_ERROR "${CMAKE_CURRENT_SOURCE_DIR}: the tests here need ${target}, which is not built")
    endif()
  endforeach()
endfunction()

# A GoogleTest program whose tests ctest runs one by one.
#   kalix_test(<name> SOURCES ... [LIBS ...] [LABELS ...])
find_package(GTest REQUIRED)
include(GoogleTest OPTIONAL)
function(kalix_test name)
  cmake_parse_arguments(A "" "TIMEOUT" "SOURCES;LIBS;LABELS;DEPENDS" ${ARGN})
  # Seconds each test of the program may take; a program that sweeps every class sets more.
  if(NOT A_TIMEOUT)
    set(A_TIMEOUT 300)
  endif()
  add_executable(${name} ${A_SOURCES})
  set_target_properties(${name} PROPERTIES
    RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests
    BUILD_RPATH "${CMAKE_BINARY_DIR}/lib")
  target_link_options(${name} PRIVATE -Wl,--enable-new-dtags)
  target_link_libraries(${name} PRIVATE GTest::gtest GTest::gtest_main GTest::gmock pthread ${A_LIBS})
  target_compile_definitions(${name} PRIVATE
    KALIX_BUILD_DIR="${CMAKE_BINARY_DIR}"
    KALIX_TEST_LIB_DIR="${KALIX_TEST_LIB_DIR}"
    KALIX_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
  if(A_DEPENDS)
    add_dependencies(${name} ${A_DEPENDS})
  endif()
  # The tests' environment. build/lib is on the search path because under the sanitizers a
  # bare-name dlopen counts as made by libasan, whose RUNPATH is not ours. gtest_discover_tests
  # hands its properties through several list expansions: the ';' between two variables goes
  # in escaped for each of them, or only the first variable would reach the tests.
  set(test_env
    "KALIX_BUILD_DIR=${CMAKE_BINARY_DIR}"
    "LD_LIBRARY_PATH=${CMAKE_BINARY_DIR}/lib:${KALIX_TEST_LIB_DIR}"
    # Leak checks are on. The sanitizer runtime's __tls_get_addr interception is off: on this
    # toolchain it takes a dynamic TLS block that lies 16 bytes into a page for one with an old
    # glibc header and records a garbage range, which LeakSanitizer's tracer then dies scanning
    # (kalix-cimom does so when nothing touched dynamic TLS before the SSL library's destructor
    # at exit). Dynamic TLS blocks are still scanned: glibc allocates them on the checked heap.
    "ASAN_OPTIONS=intercept_tls_get_addr=0:abort_on_error=0"
    "UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1"
    # Nothing of a test talks to the network: the trap listener takes a free loopback port,
    # and name queries go to a loopback port where no server answers, unless a test runs one.
    "KALIX_TRAP_ADDRESS=127.0.0.1"
    "KALIX_TRAP_PORT=0"
    "KALIX_DNS_SERVER=127.0.0.1:9")
  string(REPLACE ";" "\\\\\\\\\\\\\\\\;" test_env "${test_env}")
  # Several labels take the same escape, or the second label would end the property list.
  string(REPLACE ";" "\\\\\\\\\\\\\\\\;" test_labels "${A_LABELS}")
  gtest_discover_tests(${name}
    DISCOVERY_TIMEOUT 60
    PROPERTIES LABELS "${test_labels}" TIMEOUT ${A_TIMEOUT}
    ENVIRONMENT "${test_env}")
endfunction()

# Install rules for every shared library built so far, by where it was defined: the
# system's libraries (cmpi/) in the component "system", the outside stand-ins
# (platform/) in the component "platform", which is installed only when asked for.
# All of them go into one folder, the CIMOM's provider directory, where RUNPATH
# $ORIGIN finds each library's neighbours; the schema and the registration go
# beside it under share.
function(kalix_install_rules)
  set(dirs ${CMAKE_SOURCE_DIR})
  set(libs)
  while(dirs)
    list(POP_FRONT dirs dir)
    get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
    list(APPEND dirs ${subdirs})
    get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
    file(RELATIVE_PATH rel ${CMAKE_SOURCE_DIR} ${dir})
    foreach(t IN LISTS targets)
      get_target_property(type ${t} TYPE)
      if(NOT type STREQUAL "SHARED_LIBRARY")
        continue()
      endif()
      if(rel MATCHES "^cmpi(/|$)")
        install(TARGETS ${t} LIBRARY DESTINATION ${KALIX_INSTALL_PROVIDER_DIR} COMPONENT system)
      elseif(rel MATCHES "^platform/" AND NOT rel MATCHES "^platform/cimom")
        install(TARGETS ${t} LIBRARY DESTINATION ${KALIX_INSTALL_PROVIDER_DIR} COMPONENT platform)
      endif()
    endforeach()
  endwhile()
  install(FILES ${CMAKE_SOURCE_DIR}/schema/KALIX_Schema.mof ${CMAKE_BINARY_DIR}/schema/KALIX_Registration.mof
    DESTINATION ${KALIX_INSTALL_SCHEMA_DIR} COMPONENT system)
endfunction()
