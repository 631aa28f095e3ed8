rv_qml_test(tst_ui_chapters tst_chapters.qml TIMEOUT 180)
