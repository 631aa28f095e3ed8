rv_qml_test(tst_ui_window tst_window.qml TIMEOUT 240)
