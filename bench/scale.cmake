if(TARGET rv_project AND TARGET rv_io)
  rv_bench(bench_scale SOURCES ${CMAKE_CURRENT_LIST_DIR}/scale.cpp DEPS rv_project rv_io)
  set_target_properties(bench_scale PROPERTIES OUTPUT_NAME scale)
endif()
