rv_test(tst_projectarchive SOURCES tst_projectarchive.cpp DEPS rv_project LABEL project TIMEOUT 60)
target_include_directories(tst_projectarchive PRIVATE ${CMAKE_SOURCE_DIR}/tests/platform/files)
