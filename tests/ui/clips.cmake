rv_qml_test(tst_ui_clips tst_clips.qml TIMEOUT 120)
rv_qml_test(tst_ui_clipdrag tst_clipdrag.qml TIMEOUT 120)
