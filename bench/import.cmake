rv_bench(import SOURCES ${CMAKE_CURRENT_LIST_DIR}/import.cpp DEPS rv_model)
target_compile_definitions(import PRIVATE RV_BENCH_DATA_DIR="${CMAKE_BINARY_DIR}/bench-data")
