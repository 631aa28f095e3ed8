rv_test(tst_projectio SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_projectio.cpp DEPS rv_project rv_undo LABEL project TIMEOUT 120)
target_include_directories(tst_projectio PRIVATE ${CMAKE_SOURCE_DIR}/tests/platform/files)
rv_test(tst_projectdescription SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_projectdescription.cpp DEPS rv_project
        LABEL project TIMEOUT 60)
