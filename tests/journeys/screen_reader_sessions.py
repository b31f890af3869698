#!/usr/bin/python3
"""Journey: History, the devices, the sign-in and sessions by keyboard alone with the screen
reader Orca, the first run done (its own settings folder, the program's virtual devices on the
sound server, one earlier session in History).

Orca runs beside the program on the journey's desktop; every check is on what Orca says (its
spoken lines), after keys only. History opens a record, whose captions Tab reaches after its
buttons: a list named "字幕" that the arrow keys read one caption at a time; it deletes the
record through a confirmation read as a message box, with the record it names and that it cannot
be undone. Space on a settings tab says that it is selected; devices made again from the
settings' audio tab leave the focus on a copy button that Orca reads once, with the device's
name. The code sent and the wrong code of an SMS sign-in are said as they appear; the session's
state is said as it starts (each state once, no passing name of the start button) and stops, and
a caption of a running session is read by keyboard: the caption list is a Tab stop whose rows the
arrow keys read, newest last. With the ready panel's speakers list opened and closed before, a
session started and stopped by Return leaves the focus on the start button, Orca's too, and the
next Return starts again. Started again while the sound server is stopped, the window first says
that the server does not respond, and once it runs again the ready page's route line.

What Orca says of a key is found by the control both name: the program's focused node and the
object of Orca's own focus change in its debug file, never by when it was said (the steps are
those of screen_reader.py, which reads the first run).
"""

import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from harness import Journey  # noqa: E402
from harness.common import TEST_CABLES  # noqa: E402
import screen_reader as reader  # noqa: E402

# What the first run leaves: a service chosen, the wizard done, the virtual devices as the cables.
SETTINGS = 'provider = "qwen"\nqwen_realtime_clone = false\nonboarding_complete = true\n' + TEST_CABLES

STEPS = [
    ("a History record's captions read one by one", reader.history_captions_read),
    ("a History record deleted", reader.history_delete),
    ("a settings tab chosen by Space said selected", reader.settings_tab_selected_said),
    ("devices made in the settings, the copy button read once", reader.devices_made_in_settings_said_once),
    ("the SMS code sent and the wrong code said", reader.sms_sign_in_said),
    ("a session said, a caption read by keyboard", reader.session_captions_read),
    ("a stop after a used device list keeps the focus on the start button", reader.stop_after_a_used_list),
    ("a start while the sound server is stopped, and its return, said", reader.sound_server_return_said),
]

if __name__ == "__main__":
    sys.exit(Journey("screen_reader_sessions", __doc__).run(STEPS, settings=SETTINGS,
                                                            before_start=reader.start_with_history_and_orca))
