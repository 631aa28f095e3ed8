rv_test(tst_projectrecovery SOURCES tst_projectrecovery.cpp DEPS rv_project rv_undo LABEL project TIMEOUT 60)
target_include_directories(tst_projectrecovery PRIVATE ${CMAKE_SOURCE_DIR}/tests/platform/files)
rv_test(tst_projectretitle SOURCES tst_projectretitle.cpp DEPS rv_project LABEL project TIMEOUT 60)
target_include_directories(tst_projectretitle PRIVATE ${CMAKE_SOURCE_DIR}/tests/platform/files)
