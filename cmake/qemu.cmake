# Guest tests under qemu: a suite boots Debian's kernel (the one matching the
# installed headers) with our modules and a guest script, then each of the
# script's checks is reported as its own CTest test.
#
# add_qemu_suite(NAME name SCRIPT guest-script CHECKS check...
#                [MODULES file.ko...] [FILES src[:guest-path]...]
#                [KERNEL_MODULES veth.ko...] [DEPENDS target...]
#                [WINDOWS wname:phys:size...] [HOST_SCRIPT host-script]
#                [HOST_CHECKS check...] [QEMU_ARGS arg...] [KERNEL_ARGS arg...]
#                [WILL_FAIL check...] [TIMEOUT seconds] [REQUIRES_KBUILD])
#
# Tests: <prefix>.boot (the boot, a fixture) and <prefix>.<check> for each
# check, each host check and dmesg-clean, all labelled "qemu", "kernel" and
# "nosan".  The boot runs the host checks too, once the guest has powered
# off; every check test reads its outcome from the boot's results file.
#
# WINDOWS gives the guest board register windows backed by host files
# (tests/kernel/qemu/README.md): each file is written afresh before the
# boot, then the host script's preset function fills it; after the guest has
# powered off, each host check runs the host script's check_<name>
# function, which reads the files.  Boots of one suite take turns.  QEMU_ARGS are passed to qemu as they
# stand; KERNEL_ARGS join the guest kernel's command line.  The prefix is "<component>.qemu" for a component's suite
# (boardctl.qemu.load) and "qemu.<name>" for the harness's own suites under
# tests/kernel.  WILL_FAIL checks are expected to fail (used to show that a
# broken check is caught).
# REQUIRES_KBUILD runs the Kbuild compile check (which builds the .ko files
# under ${PROJECT_BINARY_DIR}/kbuild) before the boot.
set(QEMU_HARNESS_DIR ${PROJECT_SOURCE_DIR}/tests/kernel/qemu)
# The guest kernel is fetched once per machine (per kernel version) into the
# user's cache folder, so a fresh checkout boots its guests without fetching
# it again.
if(DEFINED ENV{XDG_CACHE_HOME} AND NOT "$ENV{XDG_CACHE_HOME}" STREQUAL "")
  set(qemu_cache_default $ENV{XDG_CACHE_HOME}/appliance-qemu)
elseif(DEFINED ENV{HOME} AND NOT "$ENV{HOME}" STREQUAL "")
  set(qemu_cache_default $ENV{HOME}/.cache/appliance-qemu)
else()
  set(qemu_cache_default ${PROJECT_BINARY_DIR}/qemu-cache)
endif()
set(QEMU_CACHE_DIR ${qemu_cache_default} CACHE PATH "Where the guest kernel is kept")

function(add_qemu_suite)
  if(NOT BUILD_TESTING)
    return()
  endif()
  cmake_parse_arguments(Q "REQUIRES_KBUILD" "NAME;SCRIPT;TIMEOUT;HOST_SCRIPT"
                        "CHECKS;MODULES;FILES;KERNEL_MODULES;DEPENDS;WILL_FAIL;WINDOWS;HOST_CHECKS;QEMU_ARGS;KERNEL_ARGS"
                        ${ARGN})
  if(NOT Q_TIMEOUT)
    set(Q_TIMEOUT 180)
  endif()
  test_component(component)
  if(component STREQUAL "kernel")
    set(prefix qemu.${Q_NAME})
  else()
    set(prefix ${component}.qemu)
  endif()
  set(results ${CMAKE_CURRENT_BINARY_DIR}/qemu-${Q_NAME}.results)
  set(args --timeout ${Q_TIMEOUT} --script ${Q_SCRIPT})
  foreach(m ${Q_MODULES})
    list(APPEND args --module ${m})
  endforeach()
  foreach(f ${Q_FILES})
    list(APPEND args --file ${f})
  endforeach()
  foreach(k ${Q_KERNEL_MODULES})
    list(APPEND args --kernel-module ${k})
  endforeach()
  foreach(a ${Q_QEMU_ARGS})
    list(APPEND args --qemu-arg ${a})
  endforeach()
  foreach(a ${Q_KERNEL_ARGS})
    list(APPEND args --append ${a})
  endforeach()
  set(suite_args --results ${results})
  if(Q_HOST_SCRIPT)
    list(APPEND suite_args --host-script ${Q_HOST_SCRIPT})
  endif()
  foreach(w ${Q_WINDOWS})
    string(REPLACE ":" ";" parts "${w}")
    list(LENGTH parts n)
    if(NOT n EQUAL 3)
      message(FATAL_ERROR "add_qemu_suite(${Q_NAME}): window '${w}' is not name:phys:size")
    endif()
    list(GET parts 0 wname)
    list(GET parts 1 wphys)
    list(GET parts 2 wsize)
    list(APPEND suite_args
         --window ${wname}:${CMAKE_CURRENT_BINARY_DIR}/qemu-${Q_NAME}-${wname}.window:${wphys}:${wsize})
  endforeach()
  if(Q_HOST_CHECKS AND NOT Q_HOST_SCRIPT)
    message(FATAL_ERROR "add_qemu_suite(${Q_NAME}): HOST_CHECKS need a HOST_SCRIPT")
  endif()
  foreach(check ${Q_HOST_CHECKS})
    list(APPEND suite_args --host-check ${check})
  endforeach()
  add_test(NAME ${prefix}.boot
    COMMAND ${QEMU_HARNESS_DIR}/qemu-suite boot --cache ${QEMU_CACHE_DIR} ${suite_args} -- ${args})
  math(EXPR boot_timeout "${Q_TIMEOUT} + 120")
  set_tests_properties(${prefix}.boot PROPERTIES
    FIXTURES_SETUP qemu_${Q_NAME} SKIP_RETURN_CODE 77 TIMEOUT ${boot_timeout}
    LABELS "qemu;kernel;nosan")
  if(Q_REQUIRES_KBUILD)
    set_tests_properties(${prefix}.boot PROPERTIES FIXTURES_REQUIRED kbuild)
  endif()
  foreach(check ${Q_CHECKS} dmesg-clean ${Q_HOST_CHECKS})
    add_test(NAME ${prefix}.${check} COMMAND ${QEMU_HARNESS_DIR}/check-result ${results} ${check})
    set_tests_properties(${prefix}.${check} PROPERTIES
      FIXTURES_REQUIRED qemu_${Q_NAME} SKIP_RETURN_CODE 77 LABELS "qemu;kernel;nosan"
      TIMEOUT ${Q_TIMEOUT})
    if(check IN_LIST Q_WILL_FAIL)
      set_tests_properties(${prefix}.${check} PROPERTIES WILL_FAIL TRUE)
    endif()
  endforeach()
endfunction()
