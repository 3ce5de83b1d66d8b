# Runs COMMAND (a ;-list) and fails unless it exits with EXPECT_CODE and its output matches EXPECT_OUTPUT.
#   cmake "-DCOMMAND=<program;args...>" -DEXPECT_CODE=<n> -DEXPECT_OUTPUT=<regex> -P expect_run.cmake
execute_process(COMMAND ${COMMAND} RESULT_VARIABLE code OUTPUT_VARIABLE out ERROR_VARIABLE err)
string(APPEND out "${err}")
if(NOT code STREQUAL EXPECT_CODE OR NOT out MATCHES "${EXPECT_OUTPUT}")
  message(FATAL_ERROR "expected exit ${EXPECT_CODE} and output matching '${EXPECT_OUTPUT}', got exit ${code}:\n${out}")
endif()
