# The independent loudness meter is linked here (and by the loudness test) only.
find_package(PkgConfig REQUIRED)
pkg_check_modules(EBUR128 REQUIRED IMPORTED_TARGET libebur128)
rv_bench(bench_offline SOURCES ${CMAKE_CURRENT_LIST_DIR}/offline.cpp DEPS rv_effects PkgConfig::EBUR128)
set_target_properties(bench_offline PROPERTIES OUTPUT_NAME offline)
