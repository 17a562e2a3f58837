# A text file as Windows opens it, with CR LF line ends, made at build time:
#   cmake -DINPUT=<file> -DOUTPUT=<file> [-DGROFF=<groff>] -P windows_text.cmake
# With GROFF, INPUT is a man page and OUTPUT its manual as plain ASCII
# text (groff -man -Tascii without bold, underline or overstrike);
# otherwise INPUT is copied. Line ends of INPUT may be LF or CR LF.
if(GROFF)
  execute_process(COMMAND ${GROFF} -man -Tascii -P-cbou ${INPUT}
    OUTPUT_VARIABLE text ERROR_VARIABLE warnings RESULT_VARIABLE status)
  if(NOT status EQUAL 0 OR NOT warnings STREQUAL "")
    message(FATAL_ERROR "${GROFF} on ${INPUT} failed (${status}): ${warnings}")
  endif()
else()
  file(READ ${INPUT} text)
endif()
string(REPLACE "\r\n" "\n" text "${text}")
string(REPLACE "\n" "\r\n" text "${text}")
file(WRITE ${OUTPUT} "${text}")
