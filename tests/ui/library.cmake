# The library screen on a real folder; afterwards Python's json reads the
# files the last case left in the test's home, as another program would.
add_test(NAME tst_ui_library COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/with-own-display.sh
  bash ${CMAKE_CURRENT_SOURCE_DIR}/library-layout-check.sh $<TARGET_FILE:rv_quicktest>
  -platform xcb -input ${CMAKE_CURRENT_SOURCE_DIR}/tst_library.qml)
set_tests_properties(tst_ui_library PROPERTIES LABELS "ui" TIMEOUT 180
  ENVIRONMENT "LC_ALL=es_ES.UTF-8;QT_QUICK_CONTROLS_STYLE=Fusion")
