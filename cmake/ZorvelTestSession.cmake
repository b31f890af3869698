# The private sound servers that integration tests play into and record from: PulseAudio, and
# PipeWire with WirePlumber and pipewire-pulse (scripts/pulse-session.sh, ZORVEL_SOUND_SERVER).
# CTest starts each before the first test that needs it and stops it after the last one. A test
# finds its server through ZORVEL_TEST_SOUND_SESSION (the session's folder), which the test
# launcher (tests/support/in-sound-session.sh) turns into the PulseAudio client's environment.
set(ZORVEL_PULSE_DIR ${PROJECT_BINARY_DIR}/pulse-session)
set(ZORVEL_PIPEWIRE_DIR ${PROJECT_BINARY_DIR}/pipewire-session)
set(ZORVEL_PULSE_ENV
  "PULSE_SERVER=unix:${ZORVEL_PULSE_DIR}/native"
  "PULSE_RUNTIME_PATH=${ZORVEL_PULSE_DIR}"
  "PULSE_STATE_PATH=${ZORVEL_PULSE_DIR}/state"
  "PULSE_CLIENTCONFIG=${ZORVEL_PULSE_DIR}/client.conf"
  "ZORVEL_PULSE_SESSION=${ZORVEL_PULSE_DIR}")
add_test(NAME pulse_session_start
         COMMAND /usr/bin/env ZORVEL_SOUND_SERVER=pulseaudio
                 ${PROJECT_SOURCE_DIR}/scripts/pulse-session.sh start ${ZORVEL_PULSE_DIR})
add_test(NAME pulse_session_stop
         COMMAND ${PROJECT_SOURCE_DIR}/scripts/pulse-session.sh stop ${ZORVEL_PULSE_DIR})
set_tests_properties(pulse_session_start PROPERTIES FIXTURES_SETUP pulse LABELS integration)
set_tests_properties(pulse_session_stop PROPERTIES FIXTURES_CLEANUP pulse LABELS integration)

# The integration tests and the journeys that touch devices run on PipeWire too (label
# "pipewire-integration" or "pipewire", names beginning "pipewire."), where its programs are installed.
find_program(ZORVEL_PIPEWIRE_PULSE pipewire-pulse)
find_program(ZORVEL_WIREPLUMBER wireplumber)
if(ZORVEL_PIPEWIRE_PULSE AND ZORVEL_WIREPLUMBER)
  set(ZORVEL_TEST_PIPEWIRE ON)
  add_test(NAME pipewire_session_start
           COMMAND /usr/bin/env ZORVEL_SOUND_SERVER=pipewire
                   ${PROJECT_SOURCE_DIR}/scripts/pulse-session.sh start ${ZORVEL_PIPEWIRE_DIR})
  add_test(NAME pipewire_session_stop
           COMMAND ${PROJECT_SOURCE_DIR}/scripts/pulse-session.sh stop ${ZORVEL_PIPEWIRE_DIR})
  set_tests_properties(pipewire_session_start PROPERTIES FIXTURES_SETUP pipewire LABELS "integration;pipewire")
  set_tests_properties(pipewire_session_stop PROPERTIES FIXTURES_CLEANUP pipewire LABELS "integration;pipewire")
else()
  set(ZORVEL_TEST_PIPEWIRE OFF)
  message(STATUS "pipewire-pulse or wireplumber not found: no tests on PipeWire (scripts/install-deps.sh)")
endif()
