rv_bench(bench_publish SOURCES ${CMAKE_CURRENT_LIST_DIR}/publish.cpp DEPS rv_publish Qt6::Network)
set_target_properties(bench_publish PROPERTIES OUTPUT_NAME publish)
target_include_directories(bench_publish PRIVATE ${CMAKE_SOURCE_DIR}/tests/publish)
target_link_libraries(bench_publish PRIVATE Qt6::Test)
target_compile_definitions(bench_publish PRIVATE
  RV_MORVPOD_SERVER="${CMAKE_SOURCE_DIR}/tests/publish/morvpod_server.py")
