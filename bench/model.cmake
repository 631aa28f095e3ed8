rv_bench(model SOURCES ${CMAKE_CURRENT_LIST_DIR}/model.cpp DEPS rv_model)
