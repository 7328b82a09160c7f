# pelk_add_test(<name> MAIN <plain|qcore|qgui|qapp|webengine> SOURCES <files...> LIBS <targets...>
#               [LABEL <label>])
#
# Builds one GoogleTest program and registers each of its tests with ctest, with the label
# given (ctest -L selects by it). MAIN picks the entry point: plain (no Qt), or one that creates
# a QCoreApplication, QGuiApplication or QApplication under the offscreen platform; webengine is
# a QApplication prepared for Qt WebEngine pages.
function(pelk_add_test name)
    cmake_parse_arguments(ARG "" "MAIN;LABEL" "SOURCES;LIBS" ${ARGN})
    if(NOT ARG_MAIN)
        set(ARG_MAIN plain)
    endif()
    add_executable(${name} ${ARG_SOURCES})
    target_link_libraries(${name} PRIVATE pelk_test_main_${ARG_MAIN} pelk_test_support ${ARG_LIBS}
                                          GTest::gtest GTest::gmock)
    target_compile_definitions(${name} PRIVATE
        PELK_TEST_DATA_DIR="${CMAKE_CURRENT_SOURCE_DIR}/tests/data"
        PELK_BINARY_DIR="${CMAKE_BINARY_DIR}")
    set(properties ENVIRONMENT "QT_QPA_PLATFORM=offscreen")
    if(ARG_LABEL)
        list(APPEND properties LABELS ${ARG_LABEL})
    endif()
    gtest_discover_tests(${name}
        DISCOVERY_MODE PRE_TEST
        PROPERTIES ${properties})
endfunction()
