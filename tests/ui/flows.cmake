rv_qml_test(tst_ui_flows tst_flows.qml TIMEOUT 240)
rv_qml_test(tst_ui_preferences tst_preferences.qml TIMEOUT 120)
