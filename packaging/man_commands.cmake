# Writes a help2man include file with each command's own help, so that the
# manual page covers every command and not only the summary list.
# Usage: cmake -DKELTODFU=PROGRAM -DOUT=FILE -P man_commands.cmake
set(text "[COMMANDS]\n")
foreach(cmd image export list update versions restart boot)
  execute_process(COMMAND ${KELTODFU} ${cmd} --help
                  OUTPUT_VARIABLE help RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "keltodfu ${cmd} --help failed: ${rc}")
  endif()
  # roff: backslashes are escaped, and no line may start a request.
  string(REPLACE "\\" "\\e" help "${help}")
  string(REGEX REPLACE "(^|\n)([.'])" "\\1\\\\&\\2" help "${help}")
  string(APPEND text ".SS \"keltodfu ${cmd}\"\n.nf\n${help}.fi\n")
endforeach()
string(APPEND text "[SEE ALSO]\n.BR KELTODFUTool (1)\n")
file(WRITE ${OUT} "${text}")
