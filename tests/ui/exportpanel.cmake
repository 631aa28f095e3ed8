target_sources(rv_quicktest PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/TestProbe.cpp ${CMAKE_CURRENT_SOURCE_DIR}/TestProbe.h)
rv_qml_test(tst_ui_exportpanel tst_exportpanel.qml TIMEOUT 240)
