rv_test(tst_libraryfiles SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_libraryfiles.cpp DEPS rv_app LABEL project TIMEOUT 60)
