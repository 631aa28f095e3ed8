rv_bench(clips SOURCES ${CMAKE_CURRENT_LIST_DIR}/clips.cpp DEPS rv_model)
