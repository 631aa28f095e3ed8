# The mutation fuzzer of the project file readers, built with AddressSanitizer
# and UndefinedBehaviorSanitizer. The code under test is compiled into the
# executable itself, instrumented; the static libraries that also hold it are
# not linked (their copies would clash). A new target adds its sources here.
set(RV_FUZZ_PROJECT_SOURCES
  ${CMAKE_CURRENT_SOURCE_DIR}/fuzz_project.cpp
  ${CMAKE_SOURCE_DIR}/src/project/ProjectArchive.cpp
  ${CMAKE_SOURCE_DIR}/src/model/FloatWavFile.cpp
  ${CMAKE_SOURCE_DIR}/src/platform/files/AtomicFileWriter.cpp
  ${CMAKE_SOURCE_DIR}/src/platform/files/PercentDecoding.cpp)
set(RV_FUZZ_FLAGS -fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)

add_executable(fuzz_project ${RV_FUZZ_PROJECT_SOURCES})
target_include_directories(fuzz_project PRIVATE
  ${CMAKE_SOURCE_DIR}/src/project
  ${CMAKE_SOURCE_DIR}/src/model
  ${CMAKE_SOURCE_DIR}/src/platform/files
  ${CMAKE_SOURCE_DIR}/src/effects)
target_compile_options(fuzz_project PRIVATE ${RV_FUZZ_FLAGS} -O1 -g -Wall -Wextra)
target_link_options(fuzz_project PRIVATE ${RV_FUZZ_FLAGS})
target_link_libraries(fuzz_project PRIVATE Qt6::Core)

# RV_FUZZ_SECONDS sets the time budget, RV_FUZZ_SEED replays a run.
add_test(NAME fuzz_project COMMAND fuzz_project)
set_tests_properties(fuzz_project PROPERTIES LABELS "fuzz" TIMEOUT 180
  ENVIRONMENT "ASAN_OPTIONS=abort_on_error=1:strict_string_checks=1:detect_stack_use_after_return=1;UBSAN_OPTIONS=print_stacktrace=1")
