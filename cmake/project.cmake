# Project-wide build settings and the small helpers every component uses.

set(CMAKE_CXX_STANDARD 20)
set(CMAKE_CXX_STANDARD_REQUIRED ON)
set(CMAKE_CXX_EXTENSIONS OFF)
set(CMAKE_C_STANDARD 11)
set(CMAKE_C_EXTENSIONS ON)            # gnu11, as the kernel uses
set(CMAKE_POSITION_INDEPENDENT_CODE ON)
set(CMAKE_EXPORT_COMPILE_COMMANDS ON)

set(PROJECT_TOOLS_DIR ${PROJECT_SOURCE_DIR}/tests)
set(NSRUN ${PROJECT_SOURCE_DIR}/tests/nsrun)
# The fixture builder of libvouch's tests (never installed) and this build
# tree's test keys, made once per tree and never committed.
set(VOUCHKIT ${PROJECT_SOURCE_DIR}/tests/vouchkit/vouchkit)
set(VOUCHKIT_KEYS ${PROJECT_BINARY_DIR}/vouchkit/keys)
file(GLOB VOUCHKIT_SOURCES ${PROJECT_SOURCE_DIR}/tests/vouchkit/kit/*.py)
list(APPEND VOUCHKIT_SOURCES ${VOUCHKIT})

# ccache, where it is installed, keeps compiled objects between builds and
# between fresh checkouts on one machine (scripts/setup points it at the
# checkout so that another checkout's objects count too).  A launcher given
# by the caller (-D or the environment) is kept.
option(USE_CCACHE "Compile through ccache when it is installed" ON)
find_program(CCACHE_PROGRAM ccache)
if(USE_CCACHE AND CCACHE_PROGRAM)
  foreach(lang C CXX)
    if(NOT CMAKE_${lang}_COMPILER_LAUNCHER AND NOT DEFINED ENV{CMAKE_${lang}_COMPILER_LAUNCHER})
      set(CMAKE_${lang}_COMPILER_LAUNCHER ${CCACHE_PROGRAM})
    endif()
  endforeach()
endif()

add_compile_options(
  "$<$<COMPILE_LANGUAGE:CXX>:-Wall;-Wextra;-Werror>"
  "$<$<COMPILE_LANGUAGE:C>:-Wall;-Werror>")

set(SANITIZE "" CACHE STRING "Sanitizer build: address, thread, fuzzer or empty")
if(SANITIZE STREQUAL "address")
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer
                      -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
elseif(SANITIZE STREQUAL "fuzzer")
  # The fuzz tree (clang): everything instrumented for libFuzzer, AddressSanitizer
  # and UndefinedBehaviorSanitizer; only the fuzz targets link libFuzzer itself.
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer
                      -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
elseif(SANITIZE STREQUAL "thread")
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
endif()

# BUILD_TESTING OFF builds the libraries and programs only: test programs are
# defined but left out of the default target, and no tests are registered.
option(BUILD_TESTING "Build and register the tests" ON)
enable_testing()
find_package(GTest REQUIRED)
include(GoogleTest)
find_package(benchmark QUIET)

# The test programs labelled "tsan"; scripts/test builds only these in the
# ThreadSanitizer tree.
add_custom_target(tsan_tests)
# The fuzz targets; the fuzz tree builds only these (and what they link).
add_custom_target(fuzz_targets)

# In a tree built without tests, leaves out of the default target every
# folder that holds only test material: tests/ folders, the simulators, the
# kernel modules' stand-in builds and the qemu guests.  What a library or
# program links from them is still built.
function(exclude_test_folders dir)
  file(RELATIVE_PATH rel ${PROJECT_SOURCE_DIR} ${dir})
  if(rel MATCHES "(^|/)tests(/|$)" OR rel MATCHES "^(sim|kernel|fuzz)(/|$)"
     OR rel MATCHES "^platform/kernel(/|$)")
    set_property(DIRECTORY ${dir} PROPERTY EXCLUDE_FROM_ALL ON)
    return()
  endif()
  get_property(children DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(child ${children})
    exclude_test_folders(${child})
  endforeach()
endfunction()

# The C++ sources of the tests themselves (any file under a tests/ folder) are
# built for a quick build rather than for a debugger: line tables only, and
# -O1 in the RelWithDebInfo trees.  In the AddressSanitizer tree they keep
# AddressSanitizer (their stack buffers get red zones when handed to the code
# under test) but leave out UndefinedBehaviorSanitizer.  What they test, and
# the library and module sources a test folder builds a variant of, keep the
# tree's own options.  A Release tree builds everything alike.
set(TEST_CODE_OPTIONS
  "$<$<CONFIG:RelWithDebInfo>:-O1;-g1>"
  "$<$<CONFIG:Debug>:-g1>")
if(SANITIZE STREQUAL "address")
  list(APPEND TEST_CODE_OPTIONS -fno-sanitize=undefined)
endif()

function(tune_test_sources dir)
  get_property(children DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(child ${children})
    tune_test_sources(${child})
  endforeach()
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  foreach(target ${targets})
    get_target_property(type ${target} TYPE)
    if(type STREQUAL "INTERFACE_LIBRARY" OR type STREQUAL "UTILITY")
      continue()
    endif()
    get_target_property(sources ${target} SOURCES)
    get_target_property(source_dir ${target} SOURCE_DIR)
    set(test_sources)
    foreach(src ${sources})
      if(src MATCHES "^\\$<" OR NOT src MATCHES "\\.(cpp|cc)$")
        continue()
      endif()
      if(NOT IS_ABSOLUTE "${src}")
        set(src ${source_dir}/${src})
      endif()
      cmake_path(NORMAL_PATH src)
      file(RELATIVE_PATH rel ${PROJECT_SOURCE_DIR} ${src})
      if(rel MATCHES "(^|/)tests/" AND NOT rel MATCHES "^\\.\\./")
        list(APPEND test_sources ${src})
      endif()
    endforeach()
    if(test_sources)
      set_property(SOURCE ${test_sources} TARGET_DIRECTORY ${target}
                   APPEND PROPERTY COMPILE_OPTIONS ${TEST_CODE_OPTIONS})
    endif()
  endforeach()
endfunction()

# Adds every child folder of AREA that holds a CMakeLists.txt.
function(add_component_area area)
  if(NOT IS_DIRECTORY ${PROJECT_SOURCE_DIR}/${area})
    return()
  endif()
  if(EXISTS ${PROJECT_SOURCE_DIR}/${area}/CMakeLists.txt)
    add_subdirectory(${area})
    return()
  endif()
  file(GLOB children LIST_DIRECTORIES true CONFIGURE_DEPENDS
       ${PROJECT_SOURCE_DIR}/${area}/*)
  list(SORT children)
  # The kernel stand-in (platform/kernel) comes first: the other stand-ins
  # of its area build kernel modules with its helpers.
  if(${PROJECT_SOURCE_DIR}/${area}/kernel IN_LIST children)
    list(REMOVE_ITEM children ${PROJECT_SOURCE_DIR}/${area}/kernel)
    list(PREPEND children ${PROJECT_SOURCE_DIR}/${area}/kernel)
  endif()
  foreach(child ${children})
    if(EXISTS ${child}/CMakeLists.txt)
      add_subdirectory(${child})
    endif()
  endforeach()
endfunction()

# target_export_list(TARGET [SYMBOLS name...] [FILE list-file])
# Links TARGET with an anonymous version script so the dynamic symbol table
# holds exactly the listed names, unversioned.  A list file holds one name a
# line; blank lines and lines starting with '#' are ignored.
function(target_export_list target)
  cmake_parse_arguments(ARG "" "FILE" "SYMBOLS" ${ARGN})
  set(names ${ARG_SYMBOLS})
  if(ARG_FILE)
    file(STRINGS ${ARG_FILE} lines)
    foreach(line ${lines})
      string(STRIP "${line}" line)
      if(line AND NOT line MATCHES "^#")
        list(APPEND names ${line})
      endif()
    endforeach()
    set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${ARG_FILE})
  endif()
  set(script "{\n  global:\n")
  foreach(n ${names})
    string(APPEND script "    ${n};\n")
  endforeach()
  string(APPEND script "  local: *;\n};\n")
  set(path ${CMAKE_CURRENT_BINARY_DIR}/${target}.exports.map)
  file(CONFIGURE OUTPUT ${path} CONTENT "${script}")
  target_link_options(${target} PRIVATE "-Wl,--version-script=${path}")
  set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${path})
endfunction()

# test_component(OUT)
# The component a test registered from the current folder belongs to: the
# folder directly under the area (lib/vouch/tests -> "vouch",
# kernel/boardctl/tests -> "boardctl"), unless the folder sets
# TEST_COMPONENT (platform/kernel sets "ukernel").  CTest names start with it
# and a dot, so `ctest -R '^vouch\.'` selects exactly one component's tests.
function(test_component out)
  if(TEST_COMPONENT)
    set(${out} ${TEST_COMPONENT} PARENT_SCOPE)
    return()
  endif()
  file(RELATIVE_PATH rel ${PROJECT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR})
  string(REPLACE "/" ";" parts "${rel}")
  list(LENGTH parts n)
  if(n LESS 2)
    message(FATAL_ERROR "test_component: ${rel} is not inside a component")
  endif()
  list(GET parts 1 component)
  set(${out} ${component} PARENT_SCOPE)
endfunction()

# add_gtest(NAME SOURCES src... [LIBS lib...] [LABELS label...]
#           [NSRUN] [NSRUN_PATHS path...] [NSRUN_ARGS option...]
#           [TIMEOUT seconds])
# Builds a GoogleTest program and registers each of its cases with CTest as
# <component>.<Suite>.<Case> (see test_component).
# NSRUN runs the program inside tests/nsrun (private mount and network
# namespace; NSRUN_PATHS get a fresh tmpfs too; NSRUN_ARGS are further nsrun
# options, such as "--proc-dir gastrelbifo" or "--root-dir /tarnvol"; either
# list implies NSRUN).  Without root the program runs directly and the cases
# that need the namespace skip themselves.
# Label "deepbind" marks programs that dlopen with RTLD_DEEPBIND (directly
# or by running a real tool); the sanitizer runs leave them out.
function(add_gtest name)
  cmake_parse_arguments(ARG "NSRUN" "TIMEOUT" "SOURCES;LIBS;LABELS;NSRUN_PATHS;NSRUN_ARGS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE testsupport GTest::gtest_main GTest::gmock ${ARG_LIBS})
  # A sanitizer tree never runs the programs labelled deepbind or nosan:
  # build them only on request and register no tests for them there.  Nor
  # does it run the tests of the test material itself (the simulators, the
  # platform stand-ins, the test tools and the generated accessors' tables):
  # they run in the default tree, and the sanitizers watch the simulators
  # and stand-ins wherever a product's test uses them.  Label "asan" keeps
  # such a program where it checks what only the sanitizer build does.
  file(RELATIVE_PATH here ${PROJECT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR})
  if(here MATCHES "^(sim|platform|tests)/|^tools/imagewright/regfields/tests"
     AND NOT "tsan" IN_LIST ARG_LABELS AND NOT "reliability" IN_LIST ARG_LABELS
     AND NOT "asan" IN_LIST ARG_LABELS)
    list(APPEND ARG_LABELS nosan)
  endif()
  if(NOT BUILD_TESTING OR
     (SANITIZE AND ("deepbind" IN_LIST ARG_LABELS OR "nosan" IN_LIST ARG_LABELS)))
    set_target_properties(${name} PROPERTIES EXCLUDE_FROM_ALL ON)
    return()
  endif()
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 120)
  endif()
  if("tsan" IN_LIST ARG_LABELS)
    add_dependencies(tsan_tests ${name})
  endif()
  if(ARG_NSRUN OR ARG_NSRUN_PATHS OR ARG_NSRUN_ARGS)
    # The build tree stays reachable inside, read-only (so does the source
    # tree): a test writes only where nsrun gives it a fresh place.
    set(emu ${NSRUN} --if-root --ro ${PROJECT_BINARY_DIR})
    foreach(p ${ARG_NSRUN_PATHS})
      list(APPEND emu -p ${p})
    endforeach()
    list(APPEND emu ${ARG_NSRUN_ARGS} --)
    set_target_properties(${name} PROPERTIES CROSSCOMPILING_EMULATOR "${emu}")
    list(APPEND ARG_LABELS nsrun)
  endif()
  set(props TIMEOUT ${ARG_TIMEOUT})
  if(ARG_LABELS)
    list(JOIN ARG_LABELS "\\;" labels)
    list(APPEND props LABELS "${labels}")
  endif()
  test_component(component)
  gtest_discover_tests(${name}
    TEST_PREFIX "${component}."
    DISCOVERY_MODE POST_BUILD
    DISCOVERY_TIMEOUT 60
    PROPERTIES ${props})
endfunction()
include(${CMAKE_CURRENT_LIST_DIR}/qemu.cmake)

# add_fuzz_target(NAME SOURCES src... [LIBS lib...] [SEEDS dir]
#                 [OPTIONS libfuzzer-option...])
# A libFuzzer target, made only in the fuzz tree (preset "fuzz"): part of the
# target fuzz_targets and listed for scripts/fuzz with its seed corpus (SEEDS,
# default seeds/NAME beside it) and the options it runs with.
function(add_fuzz_target name)
  if(NOT SANITIZE STREQUAL "fuzzer")
    return()
  endif()
  cmake_parse_arguments(ARG "" "SEEDS" "SOURCES;LIBS;OPTIONS" ${ARGN})
  if(NOT ARG_SEEDS)
    set(ARG_SEEDS ${CMAKE_CURRENT_SOURCE_DIR}/seeds/${name})
  endif()
  add_executable(${name} ${ARG_SOURCES})
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/fuzz/support)
  target_link_libraries(${name} PRIVATE ${ARG_LIBS})
  target_link_options(${name} PRIVATE -fsanitize=fuzzer)
  add_dependencies(fuzz_targets ${name})
  list(JOIN ARG_OPTIONS " " options)
  file(GENERATE OUTPUT ${PROJECT_BINARY_DIR}/fuzz_targets/${name}.target
    CONTENT "${name}\t$<TARGET_FILE:${name}>\t${ARG_SEEDS}\t${options}\n")
endfunction()

# sources_of(OUT TARGET): TARGET's source files as absolute paths, for a fuzz
# target that compiles a library's internals into itself.
function(sources_of out target)
  get_target_property(srcs ${target} SOURCES)
  get_target_property(dir ${target} SOURCE_DIR)
  set(paths)
  foreach(s ${srcs})
    if(IS_ABSOLUTE "${s}" OR s MATCHES "^\\$<")
      list(APPEND paths ${s})
    else()
      list(APPEND paths ${dir}/${s})
    endif()
  endforeach()
  set(${out} ${paths} PARENT_SCOPE)
endfunction()
