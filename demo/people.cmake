# The people of the demo: the wanderer's figure and motion table, compiled by figuremaker into the
# packed data's folder "people", and the manor's way graph, made by waygraphmaker from the
# level's own description. The level object loads its way graph beside its level file, so the
# graph goes to rooms\Manor.grd.
if(NOT (TARGET figuremaker AND TARGET waygraphmaker))
    return()
endif()
set(_people_src ${CMAKE_CURRENT_SOURCE_DIR}/people)
set(_people_out ${DEMO_GENERATED}/people)
file(GLOB _people_meshes CONFIGURE_DEPENDS ${_people_src}/*.obj)
add_custom_command(
    OUTPUT ${_people_out}/Walker.anp ${_people_out}/Walker.mtx
    COMMAND ${CMAKE_COMMAND} -E make_directory ${_people_out}
    COMMAND $<TARGET_FILE:figuremaker> ${_people_src}/walker.txt ${_people_out}/Walker.anp
    COMMAND $<TARGET_FILE:figuremaker> --motion ${_people_src}/walker.motion ${_people_src}/walker.txt
            ${_people_out}/Walker.mtx
    DEPENDS figuremaker ${_people_src}/walker.txt ${_people_src}/walker.motion ${_people_meshes}
    COMMENT "Building the demo's figures"
    VERBATIM)
add_custom_command(
    OUTPUT ${DEMO_GENERATED}/rooms/Manor.grd
    COMMAND ${CMAKE_COMMAND} -E make_directory ${DEMO_GENERATED}/rooms
    COMMAND $<TARGET_FILE:waygraphmaker> --level ${CMAKE_CURRENT_SOURCE_DIR}/rooms/Manor.level --margin 24
            ${DEMO_GENERATED}/rooms/Manor.grd
    DEPENDS waygraphmaker ${CMAKE_CURRENT_SOURCE_DIR}/rooms/Manor.level
    COMMENT "Building the manor's way graph"
    VERBATIM)
list(APPEND _demo_generated ${_people_out}/Walker.anp ${_people_out}/Walker.mtx ${DEMO_GENERATED}/rooms/Manor.grd)
list(APPEND _deps figuremaker waygraphmaker)
