rv_bench(bench_undo SOURCES ${CMAKE_CURRENT_LIST_DIR}/undo.cpp DEPS rv_undo)
set_target_properties(bench_undo PROPERTIES OUTPUT_NAME undo)
