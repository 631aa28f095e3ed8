# qmllint over every file of the scene, against the QML modules the build
# made: any warning fails, except an unqualified access to a context property
# start-up publishes, which qmllint cannot see (qmllint_check.py says how the
# exception is kept to those names). The generated resource lists let qmllint
# read each file at its resource path, so main.qml finds its module.
find_package(Python3 REQUIRED COMPONENTS Interpreter)
set(rv_qmllint_args)
foreach(t rv_ui rv_ui_icons)
  list(APPEND rv_qmllint_args "--resource=$<JOIN:$<TARGET_PROPERTY:${t},_qt_generated_qrc_files>,$<SEMICOLON>--resource=>")
endforeach()
add_test(NAME tst_qmllint COMMAND Python3::Interpreter ${CMAKE_CURRENT_SOURCE_DIR}/qmllint_check.py
  --qmllint $<TARGET_FILE:Qt6::qmllint>
  --sources ${CMAKE_SOURCE_DIR}/src/ui
  --startup ${CMAKE_SOURCE_DIR}/src/app/Startup.cpp
  -I ${QT_QML_OUTPUT_DIRECTORY}
  ${rv_qmllint_args}
  COMMAND_EXPAND_LISTS)
set_tests_properties(tst_qmllint PROPERTIES LABELS "ui" TIMEOUT 300)
