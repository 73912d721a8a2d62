# Turns the help block of a function's .m file (its leading % lines) into
# the doc string of its native module, so that `help NAME` shows the same
# text for the .oct as for the .m beside the .mex.
# usage: cmake -DIN=inst/NAME.m -DOUT=help/NAME/tembra_help.h -P help_text.cmake
file(STRINGS ${IN} lines)
set(text "")
foreach(line IN LISTS lines)
  if(NOT line MATCHES "^%")
    break()
  endif()
  string(REGEX REPLACE "^%" "" line "${line}")
  string(REPLACE "\\" "\\\\" line "${line}")
  string(REPLACE "\"" "\\\"" line "${line}")
  string(APPEND text "    \"${line}\\n\" \\\n")
endforeach()
file(WRITE ${OUT} "/* Generated from ${IN}. */\n#define TEMBRA_HELP \\\n${text}\n")
