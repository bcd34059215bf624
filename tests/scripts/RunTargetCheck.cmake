# Checks that what scripts/run builds is a complete program: every command of
# the build that writes into the bundle's resource folder runs when the
# targets scripts/run names are built, and every file `cmake --install`
# copies from the build tree is made by them. Then installs the build into a
# temporary prefix and checks that the program, the library server and the
# manual land there.
#
#   cmake -DSOURCE_DIR=… -DBUILD_DIR=… -DRESOURCE_DIR=… -DMAKE_PROGRAM=… -DGENERATOR=… -P RunTargetCheck.cmake
#
# The build graph is read with Ninja's query tools, so without Ninja the check
# is skipped (exit code 77).

foreach(variable SOURCE_DIR BUILD_DIR RESOURCE_DIR MAKE_PROGRAM GENERATOR)
  if(NOT DEFINED ${variable})
    message(FATAL_ERROR "${variable} is not set")
  endif()
endforeach()
if(NOT GENERATOR MATCHES "Ninja")
  message("The build graph can only be read from a Ninja build; skipped.")
  cmake_language(EXIT 77)
endif()

set(failures "")
macro(fail text)
  string(APPEND failures "  ${text}\n")
endmacro()

# The targets scripts/run builds: the words after --target on its build line.
file(READ ${SOURCE_DIR}/scripts/run run_script)
string(REGEX MATCH "cmake --build [^\n]*--target ([^\n]+)" build_line "${run_script}")
if(NOT build_line)
  message(FATAL_ERROR "scripts/run has no `cmake --build … --target …` line")
endif()
string(REGEX REPLACE "[ \t]+" ";" run_targets "${CMAKE_MATCH_1}")
message("scripts/run builds: ${run_targets}")

# Runs a Ninja tool on the build and answers its output lines, only those
# matching `pattern` when one is given.
set(work ${BUILD_DIR}/Testing/run-target-check)
file(MAKE_DIRECTORY ${work})
function(ninja_tool out pattern)
  execute_process(COMMAND ${MAKE_PROGRAM} -C ${BUILD_DIR} -t ${ARGN}
                  OUTPUT_FILE ${work}/output.txt ERROR_VARIABLE errors RESULT_VARIABLE result)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "ninja -t ${ARGN} failed: ${errors}")
  endif()
  if(pattern)
    file(STRINGS ${work}/output.txt lines REGEX "${pattern}")
  else()
    file(STRINGS ${work}/output.txt lines)
  endif()
  set(${out} "${lines}" PARENT_SCOPE)
endfunction()

# 1. Every command that writes into the resource folder runs for scripts/run.
string(REGEX REPLACE "([][+.*()^$?|\\])" "\\\\\\1" resource_pattern "${RESOURCE_DIR}")
ninja_tool(run_commands "${resource_pattern}" commands ${run_targets})
ninja_tool(all_commands "${resource_pattern}" commands all)
list(LENGTH all_commands resource_commands)
foreach(command IN LISTS all_commands)
  list(FIND run_commands "${command}" found)
  if(found EQUAL -1)
    string(SUBSTRING "${command}" 0 300 shown)
    fail("writes a resource but is not built by scripts/run: ${shown}")
  endif()
endforeach()
if(resource_commands EQUAL 0)
  fail("no command of the build writes into ${RESOURCE_DIR}")
endif()

# 2. Every file of the build tree that the install copies is made by the
#    targets scripts/run builds: one of their inputs, or their own output.
ninja_tool(run_files "" inputs ${run_targets})
foreach(target IN LISTS run_targets)
  ninja_tool(query "" query ${target})
  set(in_phony FALSE)
  foreach(line IN LISTS query)
    if(line MATCHES "^  input: phony")
      set(in_phony TRUE)
    elseif(in_phony AND line MATCHES "^    (.+)$")
      list(APPEND run_files "${CMAKE_MATCH_1}")
    else()
      set(in_phony FALSE)
    endif()
  endforeach()
endforeach()
set(run_paths "")
foreach(file IN LISTS run_files)
  if(IS_ABSOLUTE "${file}")
    list(APPEND run_paths "${file}")
  else()
    list(APPEND run_paths "${BUILD_DIR}/${file}")
  endif()
endforeach()

file(GLOB_RECURSE install_scripts ${BUILD_DIR}/cmake_install.cmake)
set(installed_from_build 0)
foreach(script IN LISTS install_scripts)
  file(STRINGS ${script} install_lines REGEX "file\\(INSTALL .* FILES ")
  foreach(line IN LISTS install_lines)
    string(REGEX MATCH " FILES (.*)\\)" files "${line}")
    string(REGEX MATCHALL "\"[^\"]+\"" paths "${CMAKE_MATCH_1}")
    foreach(path IN LISTS paths)
      string(REPLACE "\"" "" path "${path}")
      string(REGEX REPLACE "/$" "" path "${path}")
      cmake_path(IS_PREFIX BUILD_DIR "${path}" NORMALIZE in_build)
      if(NOT in_build)
        continue() # a file of the source tree
      endif()
      math(EXPR installed_from_build "${installed_from_build} + 1")
      cmake_path(IS_PREFIX RESOURCE_DIR "${path}" NORMALIZE in_resources)
      if(in_resources)
        continue() # made by the resource commands checked above
      endif()
      list(FIND run_paths "${path}" found)
      if(found EQUAL -1)
        fail("installed but not built by scripts/run: ${path}")
      endif()
    endforeach()
  endforeach()
endforeach()
if(installed_from_build EQUAL 0)
  fail("no install rule copies a file of ${BUILD_DIR}")
endif()

# 3. The install itself, into a prefix of its own.
set(prefix ${BUILD_DIR}/Testing/install-check)
file(REMOVE_RECURSE ${prefix})
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${prefix}
                OUTPUT_VARIABLE install_output ERROR_VARIABLE install_errors RESULT_VARIABLE install_result)
if(NOT install_result EQUAL 0)
  fail("cmake --install failed: ${install_errors}")
else()
  foreach(path bin/gildmark bin/gildmark-libraryserver share/gildmark/Gildmark3_Manual.pdf
               share/gildmark/GMLibrary_trial.db share/applications/gildmark.desktop)
    if(NOT EXISTS ${prefix}/${path})
      fail("not installed: ${path}")
    endif()
  endforeach()
endif()
file(REMOVE_RECURSE ${prefix} ${work})

if(failures)
  message(FATAL_ERROR "What scripts/run builds is not the whole program:\n${failures}")
endif()
message("scripts/run builds every resource (${resource_commands} commands) and all ${installed_from_build} installed files of the build tree")
