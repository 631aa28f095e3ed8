# The crash tests kill a child process that works on a document; the child is
# a plain program whose path the test is built with.
add_executable(projectcrash_child ${CMAKE_CURRENT_LIST_DIR}/projectcrash_child.cpp)
target_link_libraries(projectcrash_child PRIVATE rv_project)
rv_test(tst_projectcrash SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_projectcrash.cpp DEPS rv_project LABEL project TIMEOUT 120)
target_include_directories(tst_projectcrash PRIVATE ${CMAKE_SOURCE_DIR}/tests/platform/files)
target_compile_definitions(tst_projectcrash PRIVATE PROJECTCRASH_CHILD="$<TARGET_FILE:projectcrash_child>")
add_dependencies(tst_projectcrash projectcrash_child)
