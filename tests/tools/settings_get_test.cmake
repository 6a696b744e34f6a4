# Asks zep-run for every member of a default settings record and compares what it prints
# with the reference: names, elements, text forms and defaults must stay as they are.
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK}/home ${WORK}/runtime)
file(CHMOD ${WORK}/runtime PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE)
set(ENV{XDG_RUNTIME_DIR} ${WORK}/runtime)
execute_process(COMMAND ${ZEP_RUN} --home ${WORK}/home ${TESTDATA}/settings/get_all.zep
                RESULT_VARIABLE rc OUTPUT_FILE ${WORK}/get_all.txt ERROR_VARIABLE err)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "get script failed (${rc}): ${err}")
endif()
execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${WORK}/get_all.txt
                        ${TESTDATA}/settings/get_all.txt RESULT_VARIABLE differs)
if(differs)
  message(FATAL_ERROR "zep-run get prints other values than ${TESTDATA}/settings/get_all.txt:"
                      " see ${WORK}/get_all.txt")
endif()
