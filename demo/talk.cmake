# The talk part of the demo: the gate keeper's dialog (its file, texts and speaker table, compiled
# by the dialog compiler), the speech of its lines (tones shaped like speech by the WAVE writer,
# each given its lip-sync envelope by the lip-sync tool), the conversation's screen (by the GUI
# description writer) and its script (precompiled). Everything lands in talk/ of the packed data.
if(TARGET dgivwriter AND TARGET guiwriter AND TARGET lipsync AND TARGET wavwriter AND TARGET pcsfwriter)
    set(_talk_src ${CMAKE_CURRENT_SOURCE_DIR}/talk)
    set(_talk ${DEMO_GENERATED}/talk)
    set(_talk_raw ${CMAKE_CURRENT_BINARY_DIR}/talk-speech)
    set(_env ${CMAKE_COMMAND} -E env ASAN_OPTIONS=detect_leaks=0)
    # Speech: name, length in seconds, loudness points (seconds:gain), one syllable a rise and fall.
    set(_talk_speech
        "Greeting|1.2|0:0,0.05:0.9,0.2:0.3,0.3:1,0.45:0.2,0.55:0.8,0.7:0.1,0.8:1,1.0:0.3,1.15:0"
        "Because|1.0|0:0,0.05:1,0.2:0.2,0.3:0.9,0.5:0.1,0.6:0.8,0.8:0.3,0.95:0"
        "Goodbye|0.8|0:0,0.05:0.8,0.25:0.2,0.35:1,0.6:0.2,0.75:0")
    set(_talk_waves "")
    foreach(_line IN LISTS _talk_speech)
        string(REPLACE "|" ";" _fields "${_line}")
        list(GET _fields 0 _name)
        list(GET _fields 1 _seconds)
        list(GET _fields 2 _shape)
        add_custom_command(
            OUTPUT ${_talk_raw}/${_name}.wav
            COMMAND ${CMAKE_COMMAND} -E make_directory ${_talk_raw}
            COMMAND ${_env} $<TARGET_FILE:wavwriter> ${_talk_raw}/${_name}.wav --seconds ${_seconds} --freq 660
                    --shape ${_shape}
            COMMAND ${_env} $<TARGET_FILE:lipsync> ${_talk_raw}/${_name}.wav --interval 40
            DEPENDS wavwriter lipsync
            COMMENT "Making the speech ${_name}.wav with its lip-sync envelope"
            VERBATIM)
        list(APPEND _talk_waves ${_talk_raw}/${_name}.wav)
    endforeach()
    # The dialog reads its speech files relative to the description: a copy of the description
    # beside the speech.
    set(_talk_outputs ${_talk}/Dialog/Gate/Gate.dlg ${_talk}/Dialog/Gate/Gate.txt ${_talk}/Dialog/DialogSpeakers.ini
        ${_talk}/Dialog/Gate/wav/Greeting.wav ${_talk}/Dialog/Gate/wav/Because.wav ${_talk}/Dialog/Gate/wav/Goodbye.wav)
    add_custom_command(
        OUTPUT ${_talk_outputs}
        COMMAND ${CMAKE_COMMAND} -E make_directory ${_talk}/Dialog/Gate/wav
        COMMAND ${CMAKE_COMMAND} -E copy ${_talk_src}/Gate.dialog ${_talk_raw}/Gate.dialog
        COMMAND ${_env} $<TARGET_FILE:dgivwriter> ${_talk_raw}/Gate.dialog --dialog ${_talk}/Dialog/Gate/Gate.dlg
                --speakers ${_talk}/Dialog/DialogSpeakers.ini --speech ${_talk}/Dialog/Gate/wav
        DEPENDS dgivwriter ${_talk_src}/Gate.dialog ${_talk_waves}
        COMMENT "Compiling the gate keeper's dialog"
        VERBATIM)
    add_custom_command(
        OUTPUT ${_talk}/GUI/Talk.ini ${_talk}/GUI/Talk.txt
        COMMAND ${CMAKE_COMMAND} -E make_directory ${_talk}/GUI
        COMMAND ${_env} $<TARGET_FILE:guiwriter> ${_talk_src}/Talk.gui --desc ${_talk}/GUI/Talk.ini
                --text ${_talk}/GUI/Talk.txt
        DEPENDS guiwriter ${_talk_src}/Talk.gui
        COMMENT "Compiling the conversation's screen"
        VERBATIM)
    add_custom_command(
        OUTPUT ${_talk}/Scripts/Talk.pcs
        COMMAND ${CMAKE_COMMAND} -E make_directory ${_talk}/Scripts
        COMMAND ${_env} $<TARGET_FILE:pcsfwriter> ${_talk_src}/Talk.scr --out ${_talk}/Scripts/Talk.pcs
        DEPENDS pcsfwriter ${_talk_src}/Talk.scr
        COMMENT "Precompiling the dialog script"
        VERBATIM)
    list(APPEND _demo_generated ${_talk_outputs} ${_talk}/GUI/Talk.ini ${_talk}/GUI/Talk.txt ${_talk}/Scripts/Talk.pcs)
    list(APPEND _deps dgivwriter guiwriter lipsync wavwriter pcsfwriter)
endif()
