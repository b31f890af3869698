"""The harness of the journeys: the real program driven as a user or a screen reader would."""

from . import gaps  # noqa: F401
from .journey import Journey, PATIENCE  # noqa: F401
