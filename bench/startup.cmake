rv_bench(startup SOURCES ${CMAKE_CURRENT_LIST_DIR}/startup.cpp DEPS rv_app)
