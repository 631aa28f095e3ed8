rv_qml_test(tst_ui_timelinescale tst_timelinescale.qml TIMEOUT 300)
