rv_qml_test(tst_ui_transport tst_transport.qml TIMEOUT 120)
