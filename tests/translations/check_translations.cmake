# Runs lupdate over the window's sources into a copy of the .ts file and fails when the copy has an
# entry that is not finished (new, unfinished) or whose text is gone from the code (vanished,
# obsolete). The repository's file is never written.
file(REMOVE_RECURSE "${WORK}")
file(MAKE_DIRECTORY "${WORK}")
file(COPY "${TS}" DESTINATION "${WORK}")
get_filename_component(ts_name "${TS}" NAME)
set(copy "${WORK}/${ts_name}")
execute_process(COMMAND "${CMAKE_COMMAND}" -DIN_FILE=${PROJECT} -DOUT_FILE=${WORK}/project.json -P "${GENERATE}"
                RESULT_VARIABLE generated)
if(NOT generated EQUAL 0)
    message(FATAL_ERROR "cannot make the lupdate project from ${PROJECT}")
endif()
execute_process(COMMAND "${LUPDATE}" -project "${WORK}/project.json" -locations none -source-language zh_CN
                        -target-language en -ts "${copy}"
                RESULT_VARIABLE updated OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT updated EQUAL 0)
    message(FATAL_ERROR "lupdate failed:\n${out}${err}")
endif()
file(READ "${copy}" text)
# Each bad entry is listed by its source text.
string(REGEX MATCHALL "<source>[^<]*</source>[ \n]*<translation type=\"(unfinished|vanished|obsolete)\"" bad "${text}")
string(REGEX MATCHALL "type=\"(unfinished|vanished|obsolete)\"" bad_any "${text}")
string(REGEX MATCHALL "<translation[^>]*></translation>" empty "${text}")
list(LENGTH bad_any bad_count)
list(LENGTH empty empty_count)
if(bad_count GREATER 0 OR empty_count GREATER 0)
    string(REPLACE ";" "\n" bad "${bad}")
    message(FATAL_ERROR "${ts_name} is not complete (translate the new texts, drop the gone ones, "
                        "e.g. with the target update_translations and Qt Linguist):\n${bad}\n${out}")
endif()
message(STATUS "${ts_name}: every text has its translation\n${out}")
