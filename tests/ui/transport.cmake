rv_qml_test(tst_ui_transport tst_transport.qml TIMEOUT 120)
# It records from the shared audio session's test source: first, before the
# tests that time the server alone have run on that session.
set_tests_properties(tst_ui_transport PROPERTIES COST 3000)
