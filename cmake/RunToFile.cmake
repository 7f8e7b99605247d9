# Script mode: runs the command given after `--` and writes its standard output to OUTPUT, whole
# or not at all.
#
#   cmake -DOUTPUT=<file> -P RunToFile.cmake -- <program> <arguments>...
set(command "")
set(seen_separator NO)
foreach(i RANGE 1 ${CMAKE_ARGC})
  if(i EQUAL CMAKE_ARGC)
    break()
  endif()
  if(seen_separator)
    list(APPEND command "${CMAKE_ARGV${i}}")
  elseif(CMAKE_ARGV${i} STREQUAL "--")
    set(seen_separator YES)
  endif()
endforeach()
if(NOT command OR NOT OUTPUT)
  message(FATAL_ERROR "RunToFile.cmake: give -DOUTPUT=<file> and a command after --")
endif()

execute_process(COMMAND ${command} OUTPUT_FILE "${OUTPUT}.tmp" RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  file(REMOVE "${OUTPUT}.tmp")
  message(FATAL_ERROR "`${command}` failed (${status}); ${OUTPUT} not written")
endif()
file(RENAME "${OUTPUT}.tmp" "${OUTPUT}")
