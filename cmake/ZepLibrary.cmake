# One static library per source folder. A folder may link only the folders listed
# before it (platform < numeric < image < params < app, fileio < ops < qt; inside numeric
# core < filters < resample < solvers < stacking); the DEPS argument names them, so a wrong
# include shows up as a link error.
function(zep_library name)
  cmake_parse_arguments(ARG "" "" "DEPS;SYSTEM_DEPS" ${ARGN})
  file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  add_library(zep_${name} STATIC ${srcs})
  target_include_directories(zep_${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
  set(deps)
  foreach(dep IN LISTS ARG_DEPS)
    list(APPEND deps zep_${dep})
  endforeach()
  target_link_libraries(zep_${name} PUBLIC ${deps} ${ARG_SYSTEM_DEPS})
endfunction()

# One test executable per tested folder; every *.cpp of the folder is part of it. It links
# the scripted seam and every operation (zep_test_support), or with ONLY_DEPS nothing but
# its DEPS, GoogleTest and the program-directory fixture (zep_test_main): then the link
# itself shows that what those libraries declare, and the tests call, is defined in them.
function(zep_test name)
  cmake_parse_arguments(ARG "ONLY_DEPS" "" "DEPS" ${ARGN})
  file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  add_executable(test_${name} ${srcs})
  set(deps)
  foreach(dep IN LISTS ARG_DEPS)
    list(APPEND deps zep_${dep})
  endforeach()
  if(ARG_ONLY_DEPS)
    target_link_libraries(test_${name} PRIVATE ${deps} zep_test_main)
  else()
    target_link_libraries(test_${name} PRIVATE ${deps} zep_test_support)
  endif()
  gtest_discover_tests(test_${name} DISCOVERY_MODE PRE_TEST
                       PROPERTIES ENVIRONMENT "ZEP_TESTDATA=${PROJECT_SOURCE_DIR}/tests/data")
endfunction()

# One end-to-end test through tools/zep-run, named ZepRun.<name>. A CMake DRIVER (a script
# beside the test) runs with ZEP_RUN set to the runner and WORK to a scratch folder of its
# own (zep-run-<WORK>); SCRIPT and CHECK name files beside the test, DEFS are further -D
# definitions. A Python DRIVER (*.py) runs as `python3 DRIVER zep-run [SCRIPT] WORK`, the
# system's python3, which scripts/deps gives numpy, scipy and PIL. A driver that misses a
# peer tool prints "SKIP: " (or a Python one exits 77) and the test is skipped.
function(zep_run_test name driver)
  cmake_parse_arguments(ARG "" "WORK;SCRIPT;CHECK" "DEFS" ${ARGN})
  set(work ${CMAKE_CURRENT_BINARY_DIR}/zep-run-${ARG_WORK})
  set(script)
  if(ARG_SCRIPT)
    set(script ${CMAKE_CURRENT_SOURCE_DIR}/${ARG_SCRIPT})
  endif()
  if(driver MATCHES "\\.py$")
    add_test(NAME ZepRun.${name}
             COMMAND /usr/bin/python3 ${CMAKE_CURRENT_SOURCE_DIR}/${driver}
                     $<TARGET_FILE:zep-run> ${script} ${work})
    set_tests_properties(ZepRun.${name} PROPERTIES SKIP_RETURN_CODE 77)
  else()
    set(args -DZEP_RUN=$<TARGET_FILE:zep-run> -DWORK=${work})
    if(script)
      list(APPEND args -DSCRIPT=${script})
    endif()
    if(ARG_CHECK)
      list(APPEND args -DCHECK=${CMAKE_CURRENT_SOURCE_DIR}/${ARG_CHECK})
    endif()
    add_test(NAME ZepRun.${name} COMMAND ${CMAKE_COMMAND} ${args} ${ARG_DEFS}
                                         -P ${CMAKE_CURRENT_SOURCE_DIR}/${driver})
  endif()
  set_tests_properties(ZepRun.${name} PROPERTIES SKIP_REGULAR_EXPRESSION "SKIP: ")
endfunction()

# One test, named Refused.<name>, that the compiler refuses a source meant not to compile:
# SOURCE (beside the test) is checked for syntax alone with the compiler, flags, include
# paths, definitions and options of the library LIBRARY, and the test passes when the
# diagnostics match EXPECT, the text of the refusal the source is to meet. A source that
# compiles (the trap disabled), or fails for another reason, fails the test.
function(zep_refused name)
  cmake_parse_arguments(ARG "" "SOURCE;LIBRARY;EXPECT" "" ${ARGN})
  set(target zep_${ARG_LIBRARY})
  string(TOUPPER "${CMAKE_BUILD_TYPE}" config)
  separate_arguments(flags UNIX_COMMAND "${CMAKE_CXX_FLAGS} ${CMAKE_CXX_FLAGS_${config}}")
  set(definitions $<TARGET_PROPERTY:${target},COMPILE_DEFINITIONS>)
  add_test(NAME Refused.${name}
           COMMAND ${CMAKE_CXX_COMPILER} ${flags} ${CMAKE_CXX20_STANDARD_COMPILE_OPTION}
                   "-I$<JOIN:$<REMOVE_DUPLICATES:$<TARGET_PROPERTY:${target},INCLUDE_DIRECTORIES>>,;-I>"
                   "$<$<BOOL:${definitions}>:-D$<JOIN:${definitions},;-D>>"
                   "$<TARGET_PROPERTY:${target},COMPILE_OPTIONS>" -fsyntax-only
                   ${CMAKE_CURRENT_SOURCE_DIR}/${ARG_SOURCE}
           COMMAND_EXPAND_LISTS)
  # Diagnostics in plain ASCII quotes, whatever the user's locale.
  set_tests_properties(Refused.${name} PROPERTIES PASS_REGULAR_EXPRESSION "${ARG_EXPECT}"
                                                  ENVIRONMENT "LC_ALL=C")
endfunction()
