# vostrel_crash_map(TARGET): after each link of the executable, writes
# "<file name>.map" beside it: the symbols of "nm -nC" in the map layout the
# crash report reads (see src/qtk/sys/crash/crMapFile.h).
find_program(VOSTREL_NM NAMES nm REQUIRED)
find_program(VOSTREL_AWK NAMES awk mawk gawk REQUIRED)
set(VOSTREL_CRASH_MAP_AWK "${CMAKE_CURRENT_LIST_DIR}/crashmap.awk")

if(NOT COMMAND vostrel_crash_map)
function(vostrel_crash_map target)
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND sh -c "\"$0\" -nC \"$1\" | \"$2\" -v object=\"$3\" -f \"$4\" > \"$1.map.tmp\" && mv \"$1.map.tmp\" \"$1.map\""
            "${VOSTREL_NM}" "$<TARGET_FILE:${target}>" "${VOSTREL_AWK}" "$<TARGET_FILE_NAME:${target}>"
            "${VOSTREL_CRASH_MAP_AWK}"
    COMMENT "Writing the symbol map of ${target}"
    VERBATIM)
endfunction()
endif()

# Included from the game program's folder: the game gets its map too.
if(TARGET vostrel2 AND CMAKE_CURRENT_SOURCE_DIR STREQUAL "${CMAKE_SOURCE_DIR}/src/game/main")
  vostrel_crash_map(vostrel2)
endif()
