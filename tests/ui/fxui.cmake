rv_qml_test(tst_ui_fxui tst_fxui.qml TIMEOUT 240)
