# The rooms of the demo: the indoor level "Manor", made by the level builder from demo/rooms/
# into the packed data's folder "rooms". The world-builder lines it writes beside are the level's
# part of demo/world/rooms.txt (a test keeps the two the same).
if(NOT TARGET levelbuilder)
    return()
endif()
set(_rooms_out ${DEMO_GENERATED}/rooms)
set(ROOMS_WORLD_LINES ${CMAKE_CURRENT_BINARY_DIR}/rooms/Manor.world.txt)
add_custom_command(
    OUTPUT ${_rooms_out}/Manor.igp ${ROOMS_WORLD_LINES}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${_rooms_out} ${CMAKE_CURRENT_BINARY_DIR}/rooms
    COMMAND ${CMAKE_COMMAND} -E env ASAN_OPTIONS=detect_leaks=0
            $<TARGET_FILE:levelbuilder> --materials ${CMAKE_CURRENT_SOURCE_DIR}/data/global/materiallist.txt
            --world ${ROOMS_WORLD_LINES} --out ${_rooms_out} ${CMAKE_CURRENT_SOURCE_DIR}/rooms/Manor.level
    DEPENDS levelbuilder ${CMAKE_CURRENT_SOURCE_DIR}/rooms/Manor.level
            ${CMAKE_CURRENT_SOURCE_DIR}/data/global/materiallist.txt
    COMMENT "Building the demo's rooms"
    VERBATIM)
list(APPEND _demo_generated ${_rooms_out}/Manor.igp ${ROOMS_WORLD_LINES})
list(APPEND _deps levelbuilder)
