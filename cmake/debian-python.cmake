# SPDX-License-Identifier: MIT
# Debian's Python, which has Debian's Selenium and Pillow, whatever python3 comes first on the
# PATH: the page's tests and figures and the README's pictures run under it. The one place that
# names it.
find_program(VELMORINTAS_PYTHON python3 PATHS /usr/bin NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH)

# Run as a script, `cmake -P cmake/debian-python.cmake -- SCRIPT [ARGUMENT...]`, it runs SCRIPT
# under that Python (make pictures does), and fails when SCRIPT does. An argument with a ";" in
# it would be split there: CMake's lists.
if(CMAKE_SCRIPT_MODE_FILE STREQUAL CMAKE_CURRENT_LIST_FILE)
  if(NOT VELMORINTAS_PYTHON)
    message(FATAL_ERROR "Debian's python3 is missing: scripts/install-deps pictures")
  endif()
  set(command ${VELMORINTAS_PYTHON})
  set(after_dashes FALSE)
  math(EXPR last "${CMAKE_ARGC} - 1")
  foreach(i RANGE ${last})
    if(after_dashes)
      list(APPEND command "${CMAKE_ARGV${i}}")
    elseif(CMAKE_ARGV${i} STREQUAL "--")
      set(after_dashes TRUE)
    endif()
  endforeach()
  if(command STREQUAL VELMORINTAS_PYTHON)
    message(FATAL_ERROR "usage: cmake -P ${CMAKE_CURRENT_LIST_FILE} -- SCRIPT [ARGUMENT...]")
  endif()
  execute_process(COMMAND ${command} RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    list(JOIN command " " command)
    message(FATAL_ERROR "${command}: ${status}")
  endif()
endif()
