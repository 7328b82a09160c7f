# pelk_add_test(<name> MAIN <plain|qcore|qgui|qapp> SOURCES <files...> LIBS <targets...>)
#
# Builds one GoogleTest program and registers each of its tests with ctest. MAIN picks the
# entry point: plain (no Qt), or one that creates a QCoreApplication, QGuiApplication or
# QApplication under the offscreen platform.
function(pelk_add_test name)
    cmake_parse_arguments(ARG "" "MAIN" "SOURCES;LIBS" ${ARGN})
    if(NOT ARG_MAIN)
        set(ARG_MAIN plain)
    endif()
    add_executable(${name} ${ARG_SOURCES})
    target_link_libraries(${name} PRIVATE pelk_test_main_${ARG_MAIN} pelk_test_support ${ARG_LIBS}
                                          GTest::gtest GTest::gmock)
    target_compile_definitions(${name} PRIVATE
        PELK_TEST_DATA_DIR="${CMAKE_CURRENT_SOURCE_DIR}/tests/data"
        PELK_BINARY_DIR="${CMAKE_BINARY_DIR}")
    gtest_discover_tests(${name}
        DISCOVERY_MODE PRE_TEST
        PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen")
endfunction()
