# The items part of the demo: the GUI's description and text files, compiled from their source
# by the GUI description writer into items/GUI/ of the packed data.
if(TARGET guiwriter)
    set(_items_gui ${DEMO_GENERATED}/items/GUI)
    add_custom_command(
        OUTPUT ${_items_gui}/Demo.ini ${_items_gui}/Demo.txt
        COMMAND ${CMAKE_COMMAND} -E make_directory ${_items_gui}
        COMMAND ${CMAKE_COMMAND} -E env ASAN_OPTIONS=detect_leaks=0
                $<TARGET_FILE:guiwriter> ${CMAKE_CURRENT_SOURCE_DIR}/items/Demo.gui
                --desc ${_items_gui}/Demo.ini --text ${_items_gui}/Demo.txt
        DEPENDS guiwriter ${CMAKE_CURRENT_SOURCE_DIR}/items/Demo.gui
        COMMENT "Compiling the demo's GUI description"
        VERBATIM)
    list(APPEND _demo_generated ${_items_gui}/Demo.ini ${_items_gui}/Demo.txt)
    list(APPEND _deps guiwriter)
endif()

# The figures of the items and the chest, compiled by the figure compiler into items/Figures/,
# each with its transition matrix.
if(TARGET figuremaker)
    set(_items_figures ${DEMO_GENERATED}/items/Figures)
    foreach(_figure KeyHalf Key Chest)
        add_custom_command(
            OUTPUT ${_items_figures}/${_figure}.anp
            COMMAND ${CMAKE_COMMAND} -E make_directory ${_items_figures}
            COMMAND ${CMAKE_COMMAND} -E env ASAN_OPTIONS=detect_leaks=0
                    $<TARGET_FILE:figuremaker> ${CMAKE_CURRENT_SOURCE_DIR}/items/${_figure}.fig
                    ${_items_figures}/${_figure}.anp
            DEPENDS figuremaker ${CMAKE_CURRENT_SOURCE_DIR}/items/${_figure}.fig
                    ${CMAKE_CURRENT_SOURCE_DIR}/items/${_figure}.obj ${CMAKE_CURRENT_SOURCE_DIR}/items/Brass.bmp
                    ${CMAKE_CURRENT_SOURCE_DIR}/items/Oak.bmp
            COMMENT "Compiling the figure ${_figure}"
            VERBATIM)
        # The motion objects read the transition matrix beside the animation: they only stand.
        add_custom_command(
            OUTPUT ${_items_figures}/${_figure}.mtx
            COMMAND ${CMAKE_COMMAND} -E make_directory ${_items_figures}
            COMMAND ${CMAKE_COMMAND} -E env ASAN_OPTIONS=detect_leaks=0
                    $<TARGET_FILE:figuremaker> --motion ${CMAKE_CURRENT_SOURCE_DIR}/items/Still.motion
                    ${CMAKE_CURRENT_SOURCE_DIR}/items/${_figure}.fig ${_items_figures}/${_figure}.mtx
            DEPENDS figuremaker ${CMAKE_CURRENT_SOURCE_DIR}/items/Still.motion
                    ${CMAKE_CURRENT_SOURCE_DIR}/items/${_figure}.fig ${CMAKE_CURRENT_SOURCE_DIR}/items/${_figure}.obj
            COMMENT "Compiling the motion table of ${_figure}"
            VERBATIM)
        list(APPEND _demo_generated ${_items_figures}/${_figure}.anp ${_items_figures}/${_figure}.mtx)
    endforeach()
    list(APPEND _deps figuremaker)
endif()
