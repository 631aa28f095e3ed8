rv_test(tst_projectretitle SOURCES tst_projectretitle.cpp DEPS rv_project LABEL project TIMEOUT 60)
target_include_directories(tst_projectretitle PRIVATE ${CMAKE_SOURCE_DIR}/tests/platform/files)
