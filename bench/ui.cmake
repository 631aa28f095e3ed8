# The interface with real projects: start-up with a one-hour four-track
# project to the first frame that shows its tracks, frame times while eight
# tracks play, and the GUI thread's stalls meanwhile. It needs an X display
# and an audio server; run it with the test services:
#   bash scripts/with-services.sh build/bench/ui [runs]
rv_bench(ui SOURCES ${CMAKE_CURRENT_LIST_DIR}/ui.cpp DEPS rv_app)
