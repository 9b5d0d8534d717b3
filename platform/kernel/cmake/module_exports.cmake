# Writes a module's export list as a linker version script (script mode):
#
#   cmake -DOUT=file.map -P module_exports.cmake -- source...
#
# The module's dynamic symbols are the names its sources give to
# EXPORT_SYMBOL and its variants, as the kernel's symbol table would hold
# them; every other name stays local to the module.  The file is rewritten
# only when the list changes.
set(names)
math(EXPR last "${CMAKE_ARGC} - 1")
set(in_sources FALSE)
foreach(i RANGE ${last})
  set(arg "${CMAKE_ARGV${i}}")
  if(in_sources)
    file(STRINGS "${arg}" lines REGEX "EXPORT_SYMBOL")
    foreach(line IN LISTS lines)
      if(line MATCHES "^[ \t]*EXPORT_SYMBOL[A-Z_]*\\([ \t]*([A-Za-z_][A-Za-z0-9_]*)")
        list(APPEND names ${CMAKE_MATCH_1})
      endif()
    endforeach()
  elseif(arg STREQUAL "--")
    set(in_sources TRUE)
  endif()
endforeach()
list(REMOVE_DUPLICATES names)

set(script "{\n")
if(names)
  string(APPEND script "  global:\n")
  foreach(n IN LISTS names)
    string(APPEND script "    ${n};\n")
  endforeach()
endif()
string(APPEND script "  local: *;\n};\n")
file(CONFIGURE OUTPUT "${OUT}" CONTENT "${script}")
