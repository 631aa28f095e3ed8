rv_bench(bench_effects SOURCES ${CMAKE_CURRENT_LIST_DIR}/effects.cpp DEPS rv_effects)
set_target_properties(bench_effects PROPERTIES OUTPUT_NAME effects)
