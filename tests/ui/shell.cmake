rv_qml_test(tst_ui_shell tst_shell.qml TIMEOUT 120)
rv_qml_test(tst_ui_timelinestate tst_timelinestate.qml TIMEOUT 120)
rv_qml_test(tst_ui_selection tst_selection.qml TIMEOUT 180)
# Its cases read back what the window stores in the settings file, which the
# other scene tests of the same run share.
set_tests_properties(tst_ui_shell PROPERTIES RUN_SERIAL TRUE)
