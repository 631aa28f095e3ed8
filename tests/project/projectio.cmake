rv_test(tst_projectio SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_projectio.cpp DEPS rv_project rv_undo LABEL project TIMEOUT 120)
rv_test(tst_projectdescription SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_projectdescription.cpp DEPS rv_project
        LABEL project TIMEOUT 60)
