# The timeline at real size: an eight-lane, 45-minute project of 2,000 clips
# in the real program, against a plain Qt Quick window drawn in the same run:
# frame intervals while playing, the settling of wheel zoom and scroll, the
# first frame after the open and the interface's memory. Needs an X display
# and an audio server:
#   bash scripts/with-services.sh build/bench/timeline_scale [runs]
rv_bench(timeline_scale SOURCES ${CMAKE_CURRENT_LIST_DIR}/timeline_scale.cpp DEPS rv_app)
