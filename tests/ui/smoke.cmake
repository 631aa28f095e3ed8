rv_qml_test(tst_ui_smoke tst_smoke.qml)
