# run(COMMAND ... [OUTPUT var]): runs a command without input, stops the
# script with its output when it fails; expect_output(text regex).

function(run)
  cmake_parse_arguments(ARG "" "OUTPUT" "COMMAND" ${ARGN})
  execute_process(COMMAND ${ARG_COMMAND} RESULT_VARIABLE code OUTPUT_VARIABLE out
                  ERROR_VARIABLE out INPUT_FILE /dev/null)
  if(NOT code EQUAL 0)
    string(JOIN " " line ${ARG_COMMAND})
    message(FATAL_ERROR "failed (${code}): ${line}\n${out}")
  endif()
  if(ARG_OUTPUT)
    set(${ARG_OUTPUT} "${out}" PARENT_SCOPE)
  endif()
endfunction()

function(expect_output out pattern)
  if(NOT out MATCHES "${pattern}")
    message(FATAL_ERROR "expected \"${pattern}\" in:\n${out}")
  endif()
endfunction()
