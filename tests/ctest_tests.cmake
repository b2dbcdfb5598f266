# For the scripts that check the tests as CTest runs them (cmake -P): stops
# unless every variable named is given, then reads the tests of the build
# folder BUILD from CTEST --show-only=json-v1 into tests_json and their
# number into count.
macro(read_ctest_tests)
  foreach(variable ${ARGN})
    if(NOT ${variable})
      message(FATAL_ERROR "cannot check: no ${variable} given")
    endif()
  endforeach()
  execute_process(COMMAND ${CTEST} --show-only=json-v1 WORKING_DIRECTORY ${BUILD}
    OUTPUT_VARIABLE tests_json RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "cannot check: ctest --show-only=json-v1 failed in ${BUILD}")
  endif()
  string(JSON count LENGTH "${tests_json}" tests)
endmacro()
