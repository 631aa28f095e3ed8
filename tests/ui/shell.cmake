rv_qml_test(tst_ui_shell tst_shell.qml TIMEOUT 120)
rv_qml_test(tst_ui_timelinestate tst_timelinestate.qml TIMEOUT 120)
rv_qml_test(tst_ui_selection tst_selection.qml TIMEOUT 180)
