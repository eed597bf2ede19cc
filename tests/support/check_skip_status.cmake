# The exit status of a GoogleTest program with our main (gtest_main.cpp), as CTest reads it: 0
# when every test passed, 77 (a skip) when one was skipped and none failed, 1 when one failed,
# whether or not another was skipped. Run: cmake -DPROBE=<skip_status_probe> -P this file.
set(cases
  "Probe.Passes|0"
  "Probe.Skips|77"
  "Probe.Passes:Probe.Skips|77"
  "Probe.Fails|1"
  "Probe.Skips:Probe.Fails|1")
foreach(case ${cases})
  string(REPLACE "|" ";" parts "${case}")
  list(GET parts 0 filter)
  list(GET parts 1 expected)
  execute_process(COMMAND ${PROBE} --gtest_filter=${filter} RESULT_VARIABLE status
    OUTPUT_QUIET ERROR_QUIET)
  if(NOT status STREQUAL expected)
    message(FATAL_ERROR "--gtest_filter=${filter}: status ${status}, expected ${expected}")
  endif()
endforeach()
message(STATUS "every case gave its status")
