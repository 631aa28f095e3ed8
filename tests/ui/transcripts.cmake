target_sources(rv_quicktest PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/TranscriptsTestHook.cpp)
rv_qml_test(tst_ui_transcripts tst_transcripts.qml TIMEOUT 120)
