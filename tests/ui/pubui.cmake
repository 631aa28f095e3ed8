rv_qml_test(tst_ui_pubui tst_pubui.qml TIMEOUT 180)
# A zone with daylight saving, so a scheduled date shows which offset it gets.
set_tests_properties(tst_ui_pubui PROPERTIES
  ENVIRONMENT "LC_ALL=es_ES.UTF-8;QT_QUICK_CONTROLS_STYLE=Fusion;TZ=Europe/Madrid")
