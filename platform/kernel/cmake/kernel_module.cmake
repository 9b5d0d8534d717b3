# Building kernel modules against the stand-in, and registering them for the
# compile check against the installed kernel headers.
#
# add_kernel_module(NAME SOURCES src... [KBUILD_DIR dir] [KBUILD_SHARED dir...])
#   Builds NAME.so in ${CMAKE_BINARY_DIR}/modules from the module's own C
#   sources, compiled like kernel code (gnu89, no C library headers) against
#   platform/kernel/include, and linked with the stand-in.  KBUILD_DIR names
#   the folder holding the module's sources and Kbuild file; it joins the
#   compile check (CTest "ukernel.kbuild_check").  KBUILD_SHARED names
#   folders of sources that the module's sources include from beside their
#   own ("../boardwin/boardwin.c"): the compile check copies them too.

execute_process(COMMAND ${CMAKE_C_COMPILER} -print-file-name=include
                OUTPUT_VARIABLE UK_GCC_INCLUDE OUTPUT_STRIP_TRAILING_WHITESPACE)
set(UK_MODULE_OUTPUT_DIR ${CMAKE_BINARY_DIR}/modules CACHE INTERNAL "")
set(UK_KERNEL_C_FLAGS
  -nostdinc -isystem ${UK_GCC_INCLUDE} -ffreestanding
  -fno-strict-aliasing -fno-common
  -Wall -Wextra -Werror -Wundef -Wvla
  -Wno-unused-parameter -Wno-sign-compare -Wno-missing-field-initializers
  -Wno-pointer-sign -Wdeclaration-after-statement
  -Werror=strict-prototypes -Werror=implicit-function-declaration
  -Werror=implicit-int -Werror=return-type
  CACHE INTERNAL "")

# Compile settings shared by modules and the stand-in's own kernel-side code.
function(uk_kernel_c_target target)
  set_target_properties(${target} PROPERTIES C_STANDARD 90 C_EXTENSIONS ON)
  target_include_directories(${target} PRIVATE
    ${UK_SOURCE_DIR}/include ${UK_SOURCE_DIR}/kcompat)
  target_compile_options(${target} PRIVATE ${UK_KERNEL_C_FLAGS})
endfunction()

function(add_kernel_module name)
  cmake_parse_arguments(ARG "" "KBUILD_DIR" "SOURCES;KBUILD_SHARED" ${ARGN})
  # The module's dynamic symbols are exactly what its sources export with
  # EXPORT_SYMBOL: a version script made from the sources when they change
  # keeps every other name local (a visibility attribute in the macro
  # cannot, since compilers may ignore one that follows the definition).
  list(TRANSFORM ARG_SOURCES PREPEND ${CMAKE_CURRENT_SOURCE_DIR}/ REGEX "^[^/]"
       OUTPUT_VARIABLE sources)
  set(exports ${CMAKE_CURRENT_BINARY_DIR}/${name}.exports.map)
  add_custom_command(OUTPUT ${exports}
    COMMAND ${CMAKE_COMMAND} -DOUT=${exports} -P ${UK_SOURCE_DIR}/cmake/module_exports.cmake
            -- ${sources}
    DEPENDS ${sources} ${UK_SOURCE_DIR}/cmake/module_exports.cmake VERBATIM)
  add_library(${name} MODULE ${ARG_SOURCES} ${UK_SOURCE_DIR}/src/module_stub.c ${exports})
  uk_kernel_c_target(${name})
  set_target_properties(${name} PROPERTIES
    PREFIX "" LIBRARY_OUTPUT_DIRECTORY ${UK_MODULE_OUTPUT_DIR})
  target_link_options(${name} PRIVATE "-Wl,--version-script=${exports}")
  set_property(TARGET ${name} APPEND PROPERTY LINK_DEPENDS ${exports})
  target_link_libraries(${name} PRIVATE ukernel)
  if(ARG_KBUILD_DIR)
    set_property(GLOBAL APPEND PROPERTY UK_KBUILD_DIRS ${ARG_KBUILD_DIR})
    set_property(GLOBAL APPEND PROPERTY UK_KBUILD_SHARED_DIRS ${ARG_KBUILD_SHARED})
  endif()
endfunction()

# add_kernel_test(NAME SOURCES src... [MODULES module...] [LIBS lib...] [LABELS ...])
#   A GoogleTest program over the stand-in: linked with it and the board
#   models, built after the named modules, with UK_MODULE_DIR defined as the
#   folder holding their .so files.  Labelled "kernel".
function(add_kernel_test name)
  cmake_parse_arguments(ARG "" "" "SOURCES;MODULES;LIBS;LABELS" ${ARGN})
  add_gtest(${name} SOURCES ${ARG_SOURCES} LIBS ukernel simboard ${ARG_LIBS}
            LABELS kernel ${ARG_LABELS})
  target_include_directories(${name} PRIVATE ${UK_SOURCE_DIR}/harness)
  target_compile_definitions(${name} PRIVATE UK_MODULE_DIR="${UK_MODULE_OUTPUT_DIR}")
  if(ARG_MODULES)
    add_dependencies(${name} ${ARG_MODULES})
  endif()
endfunction()

# add_kernel_fuzz_target(NAME SOURCES src... MODULES module... [LIBS lib...]
#                        [SEEDS dir] [OPTIONS libfuzzer-option...])
#   A libFuzzer target over the stand-in (fuzz tree only, see
#   add_fuzz_target): linked with it, built after the named modules, with
#   UK_MODULE_DIR defined as the folder holding their .so files.
function(add_kernel_fuzz_target name)
  cmake_parse_arguments(ARG "" "SEEDS" "SOURCES;MODULES;LIBS;OPTIONS" ${ARGN})
  set(seeds)
  if(ARG_SEEDS)
    set(seeds SEEDS ${ARG_SEEDS})
  endif()
  add_fuzz_target(${name} SOURCES ${ARG_SOURCES} LIBS ukernel ${ARG_LIBS} ${seeds}
                  OPTIONS ${ARG_OPTIONS})
  if(NOT TARGET ${name})
    return()
  endif()
  target_compile_definitions(${name} PRIVATE UK_MODULE_DIR="${UK_MODULE_OUTPUT_DIR}")
  add_dependencies(${name} ${ARG_MODULES})
endfunction()

# Called once, after every component is configured: one Kbuild run builds
# every registered module, so cross-module symbols resolve in modpost.
function(uk_add_kbuild_check)
  get_property(dirs GLOBAL PROPERTY UK_KBUILD_DIRS)
  if(NOT dirs)
    return()
  endif()
  get_property(shared GLOBAL PROPERTY UK_KBUILD_SHARED_DIRS)
  list(REMOVE_DUPLICATES shared)
  set(shared_args)
  foreach(dir ${shared})
    list(APPEND shared_args --shared ${dir})
  endforeach()
  add_test(NAME ukernel.kbuild_check
    COMMAND ${UK_SOURCE_DIR}/kbuild/kbuild-check ${CMAKE_BINARY_DIR}/kbuild
            ${UK_SOURCE_DIR}/kcompat ${shared_args} ${dirs})
  set_tests_properties(ukernel.kbuild_check PROPERTIES
    SKIP_RETURN_CODE 77 TIMEOUT 900 LABELS "kbuild;kernel;nosan" FIXTURES_SETUP kbuild)
endfunction()
