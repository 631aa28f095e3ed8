rv_bench(timeline SOURCES ${CMAKE_CURRENT_LIST_DIR}/timeline.cpp DEPS rv_view rv_model Qt6::Gui Qt6::Quick)
