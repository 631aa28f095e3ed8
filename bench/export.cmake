rv_bench(bench_export SOURCES ${CMAKE_CURRENT_LIST_DIR}/export.cpp DEPS rv_io)
set_target_properties(bench_export PROPERTIES OUTPUT_NAME export)
