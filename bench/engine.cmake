rv_bench(engine SOURCES ${CMAKE_CURRENT_LIST_DIR}/engine.cpp DEPS rv_audio Qt6::Core)
