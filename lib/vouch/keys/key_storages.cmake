# The built-in key storages and base envelope compiled into libvouch:
# evantr_primary, evantr_revocation, evantr_backup, cs_primary, cs_revocation,
# cs_backup and base_image_env, each of a fixed size.  A product build names
# a directory of these seven files in VOUCH_KEY_STORAGE_DIR; otherwise the
# fixture builder makes a test set for this build tree, whose private keys lie
# in the build tree (VOUCHKIT_KEYS).  Sets VOUCH_KEY_STORAGE_SOURCE (the C++
# file to compile), VOUCH_KEY_STORAGE_FILES_DIR and VOUCH_GENERATED_STORAGES.
set(VOUCH_KEY_STORAGE_DIR "" CACHE PATH
    "Directory of the product's key storage files and base_image_env; empty: a generated test set")

set(vouch_storage_names evantr_primary evantr_revocation evantr_backup cs_primary cs_revocation
    cs_backup base_image_env)
set(vouch_storage_sizes 1120 300 1120 1736 300 0 388)

if(VOUCH_KEY_STORAGE_DIR)
  set(dir ${VOUCH_KEY_STORAGE_DIR})
  set(files)
  foreach(name size IN ZIP_LISTS vouch_storage_names vouch_storage_sizes)
    if(NOT EXISTS ${dir}/${name} OR IS_DIRECTORY ${dir}/${name})
      message(FATAL_ERROR "VOUCH_KEY_STORAGE_DIR: ${dir}/${name} is missing")
    endif()
    file(SIZE ${dir}/${name} actual)
    if(NOT actual EQUAL size)
      message(FATAL_ERROR
        "VOUCH_KEY_STORAGE_DIR: ${dir}/${name} is ${actual} bytes; ${name} must be ${size} bytes")
    endif()
    list(APPEND files ${dir}/${name})
  endforeach()
  set(VOUCH_GENERATED_STORAGES OFF)
else()
  if(CMAKE_BUILD_TYPE STREQUAL "Release")
    message(WARNING
      "libvouch: this build carries generated test key storages; their private keys lie in "
      "the build tree (${VOUCHKIT_KEYS}).  Name the product's storages with "
      "-DVOUCH_KEY_STORAGE_DIR=DIR.")
  endif()
  set(dir ${PROJECT_BINARY_DIR}/vouchkit/storages)
  list(TRANSFORM vouch_storage_names PREPEND ${dir}/ OUTPUT_VARIABLE files)
  add_custom_command(OUTPUT ${files}
    COMMAND ${VOUCHKIT} --keys ${VOUCHKIT_KEYS} storages ${dir} > /dev/null
    DEPENDS ${VOUCHKIT_SOURCES}
    COMMENT "Generating test key storages and base_image_env (keys in ${VOUCHKIT_KEYS})"
    VERBATIM)
  set(VOUCH_GENERATED_STORAGES ON)
endif()

set(VOUCH_KEY_STORAGE_FILES_DIR ${dir})
set(VOUCH_KEY_STORAGE_SOURCE ${CMAKE_CURRENT_BINARY_DIR}/key_storages.cpp)
add_custom_command(OUTPUT ${VOUCH_KEY_STORAGE_SOURCE}
  COMMAND ${CMAKE_COMMAND} -DDIR=${dir} -DOUT=${VOUCH_KEY_STORAGE_SOURCE}
          "-DNAMES=${vouch_storage_names}" "-DSIZES=${vouch_storage_sizes}"
          -P ${CMAKE_CURRENT_LIST_DIR}/key_storage_source.cmake
  DEPENDS ${files} ${CMAKE_CURRENT_LIST_DIR}/key_storage_source.cmake
  COMMENT "Compiling the key storages of ${dir} into libvouch"
  VERBATIM)
