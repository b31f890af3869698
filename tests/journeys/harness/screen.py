"""The X server as a user meets it: the keyboard and the mouse (XTest) and what the screen shows."""

import contextlib
import struct
import time
import zlib

from Xlib import X, XK, display
from Xlib.ext import xtest


class Screen:
    def __init__(self, name):
        self.display = display.Display(name)
        self.root = self.display.screen().root
        geometry = self.root.get_geometry()
        self.width, self.height = geometry.width, geometry.height

    def close(self):
        self.display.close()

    # ---- Keyboard ----------------------------------------------------------------------------
    def _keycode(self, keysym):
        code = self.display.keysym_to_keycode(keysym)
        if code == 0:
            raise ValueError(f"no key for keysym {keysym:#x}")
        shifted = self.display.keycode_to_keysym(code, 0) != keysym and \
            self.display.keycode_to_keysym(code, 1) == keysym
        return code, shifted

    def _tap(self, code, modifiers=()):
        for modifier in modifiers:
            xtest.fake_input(self.display, X.KeyPress, modifier)
        xtest.fake_input(self.display, X.KeyPress, code)
        xtest.fake_input(self.display, X.KeyRelease, code)
        for modifier in reversed(modifiers):
            xtest.fake_input(self.display, X.KeyRelease, modifier)
        self.display.sync()

    MODIFIERS = {"ctrl": "Control_L", "alt": "Alt_L", "shift": "Shift_L", "super": "Super_L"}

    def key(self, combo):
        """Presses a key or a combination such as "Return", "ctrl+Return", "alt+F4", "Tab"."""
        *mods, name = combo.split("+")
        modifiers = [self._keycode(XK.string_to_keysym(self.MODIFIERS[m]))[0] for m in mods]
        keysym = XK.string_to_keysym(name)
        if keysym == 0:
            raise ValueError(f"unknown key {name!r}")
        code, shifted = self._keycode(keysym)
        if shifted:
            modifiers.append(self._keycode(XK.string_to_keysym("Shift_L"))[0])
        self._tap(code, modifiers)

    @contextlib.contextmanager
    def held(self, modifier):
        """Holds `modifier` ("ctrl", "shift", ...) down for the `with` block, as a user holds it
        until what the keys within do has been heard (a combination pressed with key() lets the
        modifier go at once)."""
        code = self._keycode(XK.string_to_keysym(self.MODIFIERS[modifier]))[0]
        xtest.fake_input(self.display, X.KeyPress, code)
        self.display.sync()
        try:
            yield
        finally:
            xtest.fake_input(self.display, X.KeyRelease, code)
            self.display.sync()

    def _spare_keycode(self):
        """A key of the keyboard that types nothing, for characters no key types."""
        if getattr(self, "_spare", None) is None:
            first = self.display.display.info.min_keycode
            mapping = self.display.get_keyboard_mapping(first, self.display.display.info.max_keycode - first + 1)
            self._spare = next((first + i for i, syms in enumerate(mapping) if not any(syms)), None)
            if self._spare is None:
                raise ValueError("no spare key to type characters that no key types")
        return self._spare

    def type(self, text):
        """Types text key by key; a character that no key types (Chinese, say) is put on a spare
        key first, as an input method would hand it over."""
        for ch in text:
            keysym = XK.string_to_keysym(ch) if ch.isalnum() and ord(ch) < 0x80 else 0
            if keysym == 0:
                keysym = ord(ch) if ord(ch) < 0x100 else 0x01000000 + ord(ch)
            if self.display.keysym_to_keycode(keysym) == 0:
                spare = self._spare_keycode()
                self.display.change_keyboard_mapping(spare, [(keysym, keysym)])
                self.display.sync()
                time.sleep(0.05)  # the program takes the new key map before the key arrives
                self._tap(spare)
                continue
            code, shifted = self._keycode(keysym)
            shift = [self._keycode(XK.string_to_keysym("Shift_L"))[0]] if shifted else []
            self._tap(code, shift)

    # ---- Mouse -------------------------------------------------------------------------------
    def click(self, x, y):
        xtest.fake_input(self.display, X.MotionNotify, x=int(x), y=int(y))
        xtest.fake_input(self.display, X.ButtonPress, 1)
        xtest.fake_input(self.display, X.ButtonRelease, 1)
        self.display.sync()

    def wheel(self, x, y, down=True):
        """One notch of the mouse wheel with the pointer at (x, y)."""
        button = 5 if down else 4
        xtest.fake_input(self.display, X.MotionNotify, x=int(x), y=int(y))
        xtest.fake_input(self.display, X.ButtonPress, button)
        xtest.fake_input(self.display, X.ButtonRelease, button)
        self.display.sync()

    # ---- What is shown -----------------------------------------------------------------------
    def pixels(self, x=0, y=0, width=None, height=None):
        """(width, height, rgb bytes) of a part of the screen."""
        width = width or self.width - x
        height = height or self.height - y
        image = self.root.get_image(int(x), int(y), int(width), int(height), X.ZPixmap, 0xFFFFFFFF)
        data = image.data
        rgb = bytearray(width * height * 3)
        rgb[0::3] = data[2::4]
        rgb[1::3] = data[1::4]
        rgb[2::3] = data[0::4]
        return width, height, bytes(rgb)

    def save_png(self, path):
        width, height, rgb = self.pixels()
        stride = width * 3
        raw = b"".join(b"\x00" + rgb[row * stride:(row + 1) * stride] for row in range(height))

        def chunk(kind, payload):
            body = kind + payload
            return struct.pack(">I", len(payload)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

        with open(path, "wb") as out:
            out.write(b"\x89PNG\r\n\x1a\n")
            out.write(chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)))
            out.write(chunk(b"IDAT", zlib.compress(raw, 1)))
            out.write(chunk(b"IEND", b""))

    def window_manager_running(self):
        atom = self.display.intern_atom("_NET_SUPPORTING_WM_CHECK")
        prop = self.root.get_full_property(atom, X.AnyPropertyType)
        return prop is not None and len(prop.value) > 0
