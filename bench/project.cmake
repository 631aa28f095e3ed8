if(TARGET rv_project)
  rv_bench(bench_project SOURCES ${CMAKE_CURRENT_LIST_DIR}/project.cpp DEPS rv_project)
  set_target_properties(bench_project PROPERTIES OUTPUT_NAME project)
endif()
