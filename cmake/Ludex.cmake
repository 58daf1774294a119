# Build helpers shared by every deliverable. Every binary lands in one base folder laid out like
# an installed game: modules beside the program, plug-ins in SCOs/.

set(LUDEX_GAME_DIR ${CMAKE_BINARY_DIR}/game CACHE PATH "Base folder of the built game")
set(LUDEX_PLUGIN_DIR ${LUDEX_GAME_DIR}/SCOs)
set(LUDEX_TEST_DIR ${CMAKE_BINARY_DIR}/testbin)
set(LUDEX_TOOL_DIR ${CMAKE_BINARY_DIR}/toolbin)
file(MAKE_DIRECTORY ${LUDEX_GAME_DIR} ${LUDEX_PLUGIN_DIR} ${LUDEX_TEST_DIR})

set(CMAKE_CXX_VISIBILITY_PRESET hidden)
set(CMAKE_C_VISIBILITY_PRESET hidden)
set(CMAKE_VISIBILITY_INLINES_HIDDEN ON)
set(CMAKE_BUILD_RPATH_USE_ORIGIN ON)

add_compile_options(-Wall -Wextra -Wno-unused-parameter)

if(LUDEX_SANITIZE)
    # vptr checks compare type_info across modules, which hidden visibility keeps apart on purpose.
    set(_san -fsanitize=address,undefined -fno-sanitize=vptr -fno-sanitize-recover=undefined
             -fno-omit-frame-pointer)
    add_compile_options(${_san})
    add_link_options(${_san})
    if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
        # clang leaves the sanitizer runtime out of shared modules unless it is shared itself.
        add_link_options(-shared-libsan)
        execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=libclang_rt.asan-x86_64.so
            OUTPUT_VARIABLE _asan_lib OUTPUT_STRIP_TRAILING_WHITESPACE)
        get_filename_component(_asan_dir "${_asan_lib}" DIRECTORY)
        add_link_options(-Wl,-rpath,${_asan_dir})
    endif()
endif()
if(LUDEX_FUZZ)
    if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
        message(FATAL_ERROR "LUDEX_FUZZ needs clang (CC=clang-14 CXX=clang++-14)")
    endif()
    # Coverage hooks in every module; the fuzz programs link the fuzzer itself.
    add_compile_options(-fsanitize=fuzzer-no-link)
endif()
if(LUDEX_TSAN)
    # ThreadSanitizer keeps its own shadow memory and cannot share a process with ASan.
    if(LUDEX_SANITIZE OR LUDEX_FUZZ)
        message(FATAL_ERROR "LUDEX_TSAN cannot be combined with LUDEX_SANITIZE or LUDEX_FUZZ: use a build folder of its own")
    endif()
    add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
    add_link_options(-fsanitize=thread)
endif()
# The first report ends the test program with a failure. The suppressions name only system
# libraries that are built without ThreadSanitizer.
set(LUDEX_TSAN_OPTIONS "suppressions=${CMAKE_SOURCE_DIR}/.ci/tsan.supp:halt_on_error=1:exitcode=66:second_deadlock_stack=1")

include(LudexResources OPTIONAL)

# ludex_folder_wanted(<folder> <out-var>): honours LUDEX_ONLY.
function(ludex_folder_wanted folder out)
    if(LUDEX_ONLY STREQUAL "")
        set(${out} TRUE PARENT_SCOPE)
        return()
    endif()
    # A folder is wanted when it is named, lies inside a named folder, or holds a named folder.
    foreach(f IN LISTS LUDEX_ONLY)
        string(FIND "${folder}/" "${f}/" inside)
        string(FIND "${f}/" "${folder}/" holds)
        if(inside EQUAL 0 OR holds EQUAL 0)
            set(${out} TRUE PARENT_SCOPE)
            return()
        endif()
    endforeach()
    set(${out} FALSE PARENT_SCOPE)
endfunction()

# ludex_add_folder(<dir> <name>): adds a folder of the source tree. One that LUDEX_ONLY wants is
# built by default, with its tests and benchmarks. Any other is configured all the same, so that
# the wanted folders find every target they need, but it stays out of the default build and has
# no tests or benchmarks: it is built only as far as the wanted folders need it.
function(ludex_add_folder dir name)
    ludex_folder_wanted(${name} wanted)
    if(wanted)
        add_subdirectory(${dir})
    else()
        set(LUDEX_TESTS OFF)
        set(LUDEX_BENCH OFF)
        add_subdirectory(${dir} EXCLUDE_FROM_ALL)
    endif()
endfunction()

# ludex_add_subfolders(<area>): adds every subfolder of the current folder that holds a
# CMakeLists.txt, named <area>/<subfolder>, as ludex_add_folder does.
function(ludex_add_subfolders area)
    file(GLOB dirs LIST_DIRECTORIES true ${CMAKE_CURRENT_SOURCE_DIR}/*)
    foreach(dir IN LISTS dirs)
        get_filename_component(sub ${dir} NAME)
        if(IS_DIRECTORY ${dir} AND EXISTS ${dir}/CMakeLists.txt)
            ludex_add_folder(${dir} ${area}/${sub})
        endif()
    endforeach()
endfunction()

# ludex_add_interface(<name> [DEPS ...]): header-only target exposing <folder>/include.
function(ludex_add_interface name)
    cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${CMAKE_CURRENT_SOURCE_DIR}/include)
    if(ARG_DEPS)
        target_link_libraries(${name} INTERFACE ${ARG_DEPS})
    endif()
endfunction()

# ludex_add_static(<name> SOURCES ... [DEPS ...]): a static library compiled into modules.
function(ludex_add_static name)
    cmake_parse_arguments(ARG "" "" "SOURCES;DEPS;PRIVATE_DEPS" ${ARGN})
    add_library(${name} STATIC ${ARG_SOURCES})
    target_include_directories(${name} PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/include)
    target_link_libraries(${name} PUBLIC ${ARG_DEPS} PRIVATE ${ARG_PRIVATE_DEPS})
endfunction()

function(_ludex_shared name dir)
    cmake_parse_arguments(ARG "" "" "SOURCES;DEPS;PRIVATE_DEPS" ${ARGN})
    add_library(${name} SHARED ${ARG_SOURCES})
    set_target_properties(${name} PROPERTIES
        PREFIX ""
        LIBRARY_OUTPUT_DIRECTORY ${dir}
        BUILD_RPATH "$ORIGIN;$ORIGIN/.."
        LINK_FLAGS "-Wl,--no-undefined")
    if(EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/include)
        target_include_directories(${name} PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/include)
    endif()
    target_link_libraries(${name} PUBLIC ${ARG_DEPS} PRIVATE ${ARG_PRIVATE_DEPS})
endfunction()

# ludex_add_module(<Name> SOURCES ... [DEPS ...] [PRIVATE_DEPS ...]): <Name>.so in the base folder.
function(ludex_add_module name)
    _ludex_shared(${name} ${LUDEX_GAME_DIR} ${ARGN})
endfunction()

# ludex_add_plugin(<Name> SOURCES ... MODULE <entry.cpp> [DEPS ...] [PRIVATE_DEPS ...]
#                  [PLUGIN_DEPS ...]): SCOs/<Name>.so, loaded by the runtime.
# The plug-in's sources, all but its module entry file (the factory list), are compiled once into
# the object library <Name>_objects, which the plug-in and its tests link. It carries the
# folder's src/ and include/ and links the object model, DEPS and PRIVATE_DEPS publicly, so that a
# test linking it compiles and links as the plug-in does. The plug-in adds its entry file, the
# object model's plug-in exports and PLUGIN_DEPS: what only the loaded plug-in links, such as the
# plug-ins whose classes it derives from, which a test brings itself, as their objects or their
# .so but never both, so that each class and each global exists once in the test program. DEPS
# are the plug-in's public interface, as for ludex_add_module.
function(ludex_add_plugin name)
    cmake_parse_arguments(ARG "" "MODULE" "SOURCES;DEPS;PRIVATE_DEPS;PLUGIN_DEPS" ${ARGN})
    if(NOT ARG_MODULE OR NOT ARG_SOURCES)
        message(FATAL_ERROR "ludex_add_plugin(${name}): MODULE names the entry file, SOURCES the rest")
    endif()
    set(objects ${name}_objects)
    add_library(${objects} OBJECT ${ARG_SOURCES})
    # Position-independent and hidden as the plug-in itself, so the same objects serve both.
    set_target_properties(${objects} PROPERTIES POSITION_INDEPENDENT_CODE ON
        CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)
    target_include_directories(${objects} PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/src)
    if(EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/include)
        target_include_directories(${objects} PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/include)
    endif()
    target_link_libraries(${objects} PUBLIC objectmodel ${ARG_DEPS} ${ARG_PRIVATE_DEPS})
    _ludex_shared(${name} ${LUDEX_PLUGIN_DIR}
        SOURCES ${ARG_MODULE}
        DEPS ${ARG_DEPS}
        PRIVATE_DEPS ${objects} objectmodel_plugin ${ARG_PLUGIN_DEPS})
endfunction()

# ludex_add_program(<Name> SOURCES ... [DEPS ...]): a program in the base folder.
function(ludex_add_program name)
    cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
    add_executable(${name} ${ARG_SOURCES})
    set_target_properties(${name} PROPERTIES
        RUNTIME_OUTPUT_DIRECTORY ${LUDEX_GAME_DIR}
        BUILD_RPATH "$ORIGIN")
    target_link_libraries(${name} PRIVATE ${ARG_DEPS})
endfunction()

# ludex_add_tool(<name> SOURCES ... [DEPS ...]): a fixture writer or helper program.
function(ludex_add_tool name)
    cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
    add_executable(${name} ${ARG_SOURCES})
    set_target_properties(${name} PROPERTIES
        RUNTIME_OUTPUT_DIRECTORY ${LUDEX_TOOL_DIR}
        BUILD_RPATH "${LUDEX_GAME_DIR}")
    target_link_libraries(${name} PRIVATE ${ARG_DEPS})
endfunction()

# ludex_add_test(<name> SOURCES ... [DEPS ...] [ENV ...] [DEPENDS targets...]): one GoogleTest
# binary, one CTest entry. Each test runs in a scratch folder of its own with its own registry,
# headless video and silent sound.
function(ludex_add_test name)
    if(NOT LUDEX_TESTS)
        return()
    endif()
    cmake_parse_arguments(ARG "" "TIMEOUT" "SOURCES;DEPS;ENV;DEPENDS" ${ARGN})
    add_executable(${name} ${ARG_SOURCES})
    set_target_properties(${name} PROPERTIES
        RUNTIME_OUTPUT_DIRECTORY ${LUDEX_TEST_DIR}
        BUILD_RPATH "${LUDEX_GAME_DIR};${LUDEX_PLUGIN_DIR}")
    target_link_libraries(${name} PRIVATE ${ARG_DEPS} GTest::gtest GTest::gtest_main)
    if(ARG_DEPENDS)
        add_dependencies(${name} ${ARG_DEPENDS})
    endif()
    set(work ${CMAKE_BINARY_DIR}/testwork/${name})
    file(MAKE_DIRECTORY ${work})
    add_test(NAME ${name} COMMAND ${name} WORKING_DIRECTORY ${work})
    if(NOT ARG_TIMEOUT)
        set(ARG_TIMEOUT 300)
    endif()
    set_tests_properties(${name} PROPERTIES
        TIMEOUT ${ARG_TIMEOUT}
        ENVIRONMENT "LUDEX_REGISTRY_DIR=${work}/registry;LUDEX_GAME_DIR=${LUDEX_GAME_DIR};LUDEX_SOURCE_DIR=${CMAKE_SOURCE_DIR};LUDEX_TEST_WORK=${work};SDL_VIDEODRIVER=offscreen;SDL_AUDIODRIVER=dummy;ALSOFT_DRIVERS=null;LSAN_OPTIONS=suppressions=${CMAKE_SOURCE_DIR}/.ci/lsan.supp:print_suppressions=0;ASAN_OPTIONS=detect_leaks=1:abort_on_error=0;UBSAN_OPTIONS=print_stacktrace=1;TSAN_OPTIONS=${LUDEX_TSAN_OPTIONS};${ARG_ENV}")
endfunction()

# ludex_add_bench(<name> SOURCES ... [DEPS ...]): a Google Benchmark program under bench/.
function(ludex_add_bench name)
    if(NOT LUDEX_BENCH)
        return()
    endif()
    cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
    add_executable(${name} ${ARG_SOURCES})
    set_target_properties(${name} PROPERTIES
        RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/benchbin
        BUILD_RPATH "${LUDEX_GAME_DIR};${LUDEX_PLUGIN_DIR}")
    target_link_libraries(${name} PRIVATE ${ARG_DEPS} benchmark::benchmark)
endfunction()
