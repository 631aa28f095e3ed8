rv_test(tst_projectopen SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_projectopen.cpp DEPS rv_project LABEL project TIMEOUT 120)
target_include_directories(tst_projectopen PRIVATE ${CMAKE_SOURCE_DIR}/tests/platform/files)
