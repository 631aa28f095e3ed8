# The open and edit figures of the scale benchmark, alone. The window figures
# need an X display: bash scripts/with-services.sh build/bench/scale_open
if(TARGET rv_app)
  rv_bench(scale_open SOURCES ${CMAKE_CURRENT_LIST_DIR}/scale_open_main.cpp ${CMAKE_CURRENT_LIST_DIR}/scale_open.cpp
           ${CMAKE_CURRENT_LIST_DIR}/scale_open.h DEPS rv_app)
endif()
