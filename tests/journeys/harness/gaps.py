"""Journey steps written but switched off until the program is mended where they would fail.

Each entry: the step's key (journey name and step name) -> the issue whose mend the step waits
for. A switched-off step still runs nothing; the journey prints it as waiting. When the mend has
merged, delete the entry (or run with JOURNEY_ENABLE_ALL=1 to try every step).
"""

import os

KNOWN_GAPS = {
}


def waiting_for(journey, step):
    """The issue `step` of `journey` waits for, or None when it runs."""
    if os.environ.get("JOURNEY_ENABLE_ALL") == "1":
        return None
    return KNOWN_GAPS.get(f"{journey}/{step}") or KNOWN_GAPS.get(f"*/{step}")
