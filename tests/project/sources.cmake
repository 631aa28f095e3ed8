rv_test(tst_projectsources SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_projectsources.cpp DEPS rv_project LABEL project
        TIMEOUT 120)
target_include_directories(tst_projectsources PRIVATE ${CMAKE_SOURCE_DIR}/tests/platform/codec)
