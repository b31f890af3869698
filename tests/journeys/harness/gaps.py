"""Journey steps written but switched off until the program is mended where they would fail.

Each entry: the step's key (journey name and step name) -> the issue whose mend the step waits
for. A switched-off step still runs nothing; the journey prints it as waiting. When the mend has
merged, delete the entry (or run with JOURNEY_ENABLE_ALL=1 to try every step).
"""

import os

KNOWN_GAPS = {
    # The wizard and the audio pages list the virtual devices that already exist on the server
    # (the test server has them from its start) only once the device-pick-up mend lands.
    # Journey 3: device labels of the settings' audio page stay Chinese after the switch to
    # English until the language-switch mend lands.
    "language_theme/audio devices page": "labels left in the old language after a language switch",
    # Every journey: Qt's "Cyclic dependency" warnings at start.
    "*/no QML warning on stderr: cyclic dependency": "QML \"Cyclic dependency\" warnings at start",
    # Journey 4: the virtual microphone unloaded mid-session, and the sound server restarted.
    "service_faults/virtual microphone unloaded": "a half-running session with the virtual mic missing",
    "service_faults/virtual microphone back": "a half-running session with the virtual mic missing",
    "service_faults/sound server restarted": "sound-server restart recovery",
    # Journey 7: the Doubao voice set's windows.
    "voice_cloning/doubao voice": "Doubao voice windows reachable",
}


def waiting_for(journey, step):
    """The issue `step` of `journey` waits for, or None when it runs."""
    if os.environ.get("JOURNEY_ENABLE_ALL") == "1":
        return None
    return KNOWN_GAPS.get(f"{journey}/{step}") or KNOWN_GAPS.get(f"*/{step}")
