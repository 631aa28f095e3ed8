rv_qml_test(tst_ui_ruler tst_ruler.qml TIMEOUT 120)
rv_qml_test(tst_ui_lanes tst_lanes.qml TIMEOUT 180)
