# The private PulseAudio server that integration tests play into and record from.
# CTest starts it before the first test that needs it and stops it after the last one.
set(ZORVEL_PULSE_DIR ${PROJECT_BINARY_DIR}/pulse-session)
set(ZORVEL_PULSE_ENV
  "PULSE_SERVER=unix:${ZORVEL_PULSE_DIR}/native"
  "PULSE_RUNTIME_PATH=${ZORVEL_PULSE_DIR}"
  "PULSE_STATE_PATH=${ZORVEL_PULSE_DIR}/state"
  "PULSE_CLIENTCONFIG=${ZORVEL_PULSE_DIR}/client.conf"
  "ZORVEL_PULSE_SESSION=${ZORVEL_PULSE_DIR}")
add_test(NAME pulse_session_start
         COMMAND ${PROJECT_SOURCE_DIR}/scripts/pulse-session.sh start ${ZORVEL_PULSE_DIR})
add_test(NAME pulse_session_stop
         COMMAND ${PROJECT_SOURCE_DIR}/scripts/pulse-session.sh stop ${ZORVEL_PULSE_DIR})
set_tests_properties(pulse_session_start PROPERTIES FIXTURES_SETUP pulse LABELS integration)
set_tests_properties(pulse_session_stop PROPERTIES FIXTURES_CLEANUP pulse LABELS integration)
