# The mutation fuzzer of the project file readers and of the project service,
# built with AddressSanitizer and UndefinedBehaviorSanitizer. The project code
# under test is compiled into the executable itself, instrumented; the models
# it fills come from their libraries, uninstrumented. rv_project is not linked
# (its copies would clash). FloatWavFile.cpp, WavFileReader.cpp and
# AtomicFileWriter.cpp are also members of rv_model and rv_platform_files: the
# executable's own objects define every symbol of those members, so the linker
# never takes them from the archives. A new target adds its sources here.
set(RV_FUZZ_PROJECT_SOURCES
  ${CMAKE_CURRENT_SOURCE_DIR}/fuzz_project.cpp
  ${CMAKE_SOURCE_DIR}/src/project/ProjectArchive.cpp
  ${CMAKE_SOURCE_DIR}/src/project/ProjectIO.h
  ${CMAKE_SOURCE_DIR}/src/project/ProjectIO.cpp
  ${CMAKE_SOURCE_DIR}/src/project/ProjectIODescription.cpp
  ${CMAKE_SOURCE_DIR}/src/project/ProjectIORecovery.cpp
  ${CMAKE_SOURCE_DIR}/src/project/ProjectIORetitle.cpp
  ${CMAKE_SOURCE_DIR}/src/project/SilentSource.cpp
  ${CMAKE_SOURCE_DIR}/src/model/FloatWavFile.cpp
  ${CMAKE_SOURCE_DIR}/src/model/WavFileReader.cpp
  ${CMAKE_SOURCE_DIR}/src/platform/files/AtomicFileWriter.cpp
  ${CMAKE_SOURCE_DIR}/src/platform/files/PercentDecoding.cpp)
set(RV_FUZZ_FLAGS -fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)

# ProjectIO.h is among the sources so that AUTOMOC makes its meta-object code.
add_executable(fuzz_project ${RV_FUZZ_PROJECT_SOURCES})
target_include_directories(fuzz_project PRIVATE ${CMAKE_SOURCE_DIR}/src/project)
target_compile_options(fuzz_project PRIVATE ${RV_FUZZ_FLAGS} -O1 -g -Wall -Wextra)
target_link_options(fuzz_project PRIVATE ${RV_FUZZ_FLAGS})
target_link_libraries(fuzz_project PRIVATE rv_model rv_chapters rv_effects rv_transcription Qt6::Core)

# RV_FUZZ_SECONDS sets the time budget, RV_FUZZ_SEED replays a run.
add_test(NAME fuzz_project COMMAND fuzz_project)
set_tests_properties(fuzz_project PROPERTIES LABELS "fuzz" TIMEOUT 180
  ENVIRONMENT "ASAN_OPTIONS=abort_on_error=1:strict_string_checks=1:detect_stack_use_after_return=1;UBSAN_OPTIONS=print_stacktrace=1")
