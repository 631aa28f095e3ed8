# The library screen listing 20 podcasts of 10 saved episodes each, from the
# start of its loading to its first frame. It needs an X display:
#   bash scripts/with-services.sh build/bench/library [runs]
rv_bench(library SOURCES ${CMAKE_CURRENT_LIST_DIR}/library.cpp DEPS rv_app)
