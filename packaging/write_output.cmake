# Runs a command and writes what it prints to a file:
#   cmake -DOUTPUT=FILE [-DINPUT=FILE] -P write_output.cmake COMMAND [ARG...]
# INPUT, when given, is the command's standard input. The file is replaced only when the
# command succeeds and says nothing on its standard error, so a failed or noisy run (a groff
# warning, say) stops the build instead of leaving a broken or half-written file behind.
# The arguments cannot hold semicolons (they would split, as in any CMake list).
set(command "")
set(first -1)
math(EXPR last "${CMAKE_ARGC} - 1")
foreach(i RANGE ${last})
    if(first GREATER -1 AND i GREATER_EQUAL first)
        list(APPEND command "${CMAKE_ARGV${i}}")
    elseif(CMAKE_ARGV${i} STREQUAL "-P")
        math(EXPR first "${i} + 2")
    endif()
endforeach()
list(LENGTH command length)
if(length EQUAL 0 OR NOT DEFINED OUTPUT)
    message(FATAL_ERROR "usage: cmake -DOUTPUT=FILE [-DINPUT=FILE] -P write_output.cmake COMMAND...")
endif()

set(input_option "")
if(INPUT)
    set(input_option INPUT_FILE "${INPUT}")
endif()
execute_process(COMMAND ${command} ${input_option} OUTPUT_FILE "${OUTPUT}.new"
                ERROR_VARIABLE errors RESULT_VARIABLE status)
if(NOT status EQUAL 0 OR NOT errors STREQUAL "")
    file(REMOVE "${OUTPUT}.new")
    list(JOIN command " " shown)
    message(FATAL_ERROR "${shown} failed (${status}):\n${errors}")
endif()
file(RENAME "${OUTPUT}.new" "${OUTPUT}")
