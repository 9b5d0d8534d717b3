# Guest tests under qemu: a suite boots Debian's kernel (the one matching the
# installed headers) with our modules and a guest script, then each of the
# script's checks is reported as its own CTest test.
#
# add_qemu_suite(NAME name SCRIPT guest-script CHECKS check...
#                [MODULES file.ko...] [FILES src[:guest-path]...]
#                [KERNEL_MODULES veth.ko...] [DEPENDS target...]
#                [WILL_FAIL check...] [TIMEOUT seconds] [REQUIRES_KBUILD])
#
# Tests: <prefix>.boot (the boot, a fixture) and <prefix>.<check> for each
# check and for dmesg-clean, all labelled "qemu", "kernel" and "nosan".  The
# prefix is "<component>.qemu" for a component's suite (boardctl.qemu.load)
# and "qemu.<name>" for the harness's own suites under tests/kernel.  WILL_FAIL
# checks are expected to fail (used to show that a broken check is caught).
# REQUIRES_KBUILD runs the Kbuild compile check (which builds the .ko files
# under ${PROJECT_BINARY_DIR}/kbuild) before the boot.
set(QEMU_HARNESS_DIR ${PROJECT_SOURCE_DIR}/tests/kernel/qemu)
set(QEMU_CACHE_DIR ${PROJECT_BINARY_DIR}/qemu-cache CACHE PATH "Where the guest kernel is kept")

function(add_qemu_suite)
  cmake_parse_arguments(Q "REQUIRES_KBUILD" "NAME;SCRIPT;TIMEOUT"
                        "CHECKS;MODULES;FILES;KERNEL_MODULES;DEPENDS;WILL_FAIL" ${ARGN})
  if(NOT BUILD_TESTING)
    return()
  endif()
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
  set(args --results ${results} --timeout ${Q_TIMEOUT} --script ${Q_SCRIPT})
  foreach(m ${Q_MODULES})
    list(APPEND args --module ${m})
  endforeach()
  foreach(f ${Q_FILES})
    list(APPEND args --file ${f})
  endforeach()
  foreach(k ${Q_KERNEL_MODULES})
    list(APPEND args --kernel-module ${k})
  endforeach()
  add_test(NAME ${prefix}.boot
    COMMAND sh -c "rm -f '${results}'; k=$('${QEMU_HARNESS_DIR}/guest-kernel' '${QEMU_CACHE_DIR}'); s=$?; if [ $s = 77 ]; then echo \"SKIPPED no kernel headers\" > '${results}'; exit 77; fi; [ $s = 0 ] || exit 1; exec '${QEMU_HARNESS_DIR}/run-guest' --kernel \"$k\" \"$@\"" run-guest ${args})
  math(EXPR boot_timeout "${Q_TIMEOUT} + 120")
  set_tests_properties(${prefix}.boot PROPERTIES
    FIXTURES_SETUP qemu_${Q_NAME} SKIP_RETURN_CODE 77 TIMEOUT ${boot_timeout}
    LABELS "qemu;kernel;nosan")
  if(Q_REQUIRES_KBUILD)
    set_tests_properties(${prefix}.boot PROPERTIES FIXTURES_REQUIRED kbuild)
  endif()
  foreach(check ${Q_CHECKS} dmesg-clean)
    add_test(NAME ${prefix}.${check}
      COMMAND ${QEMU_HARNESS_DIR}/check-result ${results} ${check})
    set_tests_properties(${prefix}.${check} PROPERTIES
      FIXTURES_REQUIRED qemu_${Q_NAME} SKIP_RETURN_CODE 77 LABELS "qemu;kernel;nosan" TIMEOUT 10)
    if(check IN_LIST Q_WILL_FAIL)
      set_tests_properties(${prefix}.${check} PROPERTIES WILL_FAIL TRUE)
    endif()
  endforeach()
endfunction()
