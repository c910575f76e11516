#!/usr/bin/env python3
"""Clicks and types on an X server through the XTEST extension, with nothing but libX11/libXtst.

  xinput.py click X Y          moves the pointer to X,Y (root coordinates) and clicks button 1
  xinput.py key KEY [MOD...]   presses KEY (an X keysym name: s, F5, Return) with modifiers
                               (Control_L, Shift_L, ...) held down
  xinput.py type TEXT          types ASCII text
  xinput.py origin WINDOW      prints a window's top left corner in root coordinates, as "X Y"
  xinput.py top                prints the id of the top-most viewable window
"""
import ctypes
import ctypes.util
import sys
import time

xlib = ctypes.cdll.LoadLibrary(ctypes.util.find_library("X11") or "libX11.so.6")
xtst = ctypes.cdll.LoadLibrary(ctypes.util.find_library("Xtst") or "libXtst.so.6")
xlib.XOpenDisplay.restype = ctypes.c_void_p
xlib.XOpenDisplay.argtypes = [ctypes.c_char_p]
xlib.XStringToKeysym.restype = ctypes.c_ulong
xlib.XStringToKeysym.argtypes = [ctypes.c_char_p]
xlib.XKeysymToKeycode.restype = ctypes.c_ubyte
xlib.XKeysymToKeycode.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
xlib.XFlush.argtypes = [ctypes.c_void_p]
xlib.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
xlib.XQueryTree.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.POINTER(ctypes.c_ulong),
                           ctypes.POINTER(ctypes.c_ulong),
                           ctypes.POINTER(ctypes.POINTER(ctypes.c_ulong)),
                           ctypes.POINTER(ctypes.c_uint)]
xlib.XGetWindowAttributes.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_void_p]
xlib.XDefaultRootWindow.restype = ctypes.c_ulong
xlib.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
xlib.XTranslateCoordinates.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_ulong, ctypes.c_int,
                                       ctypes.c_int, ctypes.POINTER(ctypes.c_int),
                                       ctypes.POINTER(ctypes.c_int), ctypes.POINTER(ctypes.c_ulong)]
xtst.XTestFakeKeyEvent.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_int, ctypes.c_ulong]
xtst.XTestFakeButtonEvent.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_int, ctypes.c_ulong]
xtst.XTestFakeMotionEvent.argtypes = [ctypes.c_void_p, ctypes.c_int, ctypes.c_int, ctypes.c_int,
                                      ctypes.c_ulong]

class XWindowAttributes(ctypes.Structure):
    _fields_ = [("x", ctypes.c_int), ("y", ctypes.c_int), ("width", ctypes.c_int),
                ("height", ctypes.c_int), ("border_width", ctypes.c_int), ("depth", ctypes.c_int),
                ("visual", ctypes.c_void_p), ("root", ctypes.c_ulong), ("c_class", ctypes.c_int),
                ("bit_gravity", ctypes.c_int), ("win_gravity", ctypes.c_int),
                ("backing_store", ctypes.c_int), ("backing_planes", ctypes.c_ulong),
                ("backing_pixel", ctypes.c_ulong), ("save_under", ctypes.c_int),
                ("colormap", ctypes.c_ulong), ("map_installed", ctypes.c_int),
                ("map_state", ctypes.c_int), ("all_event_masks", ctypes.c_long),
                ("your_event_mask", ctypes.c_long), ("do_not_propagate_mask", ctypes.c_long),
                ("override_redirect", ctypes.c_int), ("screen", ctypes.c_void_p)]


NAMES = {" ": "space", ".": "period", ",": "comma", "-": "minus", "!": "exclam"}


def keycode(display, name):
    code = xlib.XKeysymToKeycode(display, xlib.XStringToKeysym(name.encode()))
    if not code:
        sys.exit(f"xinput.py: no key for {name!r}")
    return code


def press(display, name, modifiers=()):
    held = [keycode(display, modifier) for modifier in modifiers]
    for code in held:
        xtst.XTestFakeKeyEvent(display, code, 1, 0)
    shift = name.isalpha() and name.isupper() and len(name) == 1
    if shift:
        xtst.XTestFakeKeyEvent(display, keycode(display, "Shift_L"), 1, 0)
    code = keycode(display, name.lower() if shift else name)
    xtst.XTestFakeKeyEvent(display, code, 1, 0)
    xtst.XTestFakeKeyEvent(display, code, 0, 0)
    if shift:
        xtst.XTestFakeKeyEvent(display, keycode(display, "Shift_L"), 0, 0)
    for code in reversed(held):
        xtst.XTestFakeKeyEvent(display, code, 0, 0)
    xlib.XSync(display, 0)


def main():
    display = xlib.XOpenDisplay(None)
    if not display:
        sys.exit("xinput.py: cannot open the display")
    command = sys.argv[1]
    if command == "click":
        xtst.XTestFakeMotionEvent(display, -1, int(sys.argv[2]), int(sys.argv[3]), 0)
        xtst.XTestFakeButtonEvent(display, 1, 1, 0)
        xtst.XTestFakeButtonEvent(display, 1, 0, 0)
        xlib.XSync(display, 0)
    elif command == "key":
        press(display, sys.argv[2], sys.argv[3:])
    elif command == "type":
        for character in sys.argv[2]:
            press(display, NAMES.get(character, character))
            time.sleep(0.01)
    elif command == "origin":
        root = xlib.XDefaultRootWindow(display)
        x, y, child = ctypes.c_int(), ctypes.c_int(), ctypes.c_ulong()
        xlib.XTranslateCoordinates(display, int(sys.argv[2]), root, 0, 0, ctypes.byref(x),
                                   ctypes.byref(y), ctypes.byref(child))
        print(x.value, y.value)
    elif command == "top":
        root = xlib.XDefaultRootWindow(display)
        parent, kids_root = ctypes.c_ulong(), ctypes.c_ulong()
        kids = ctypes.POINTER(ctypes.c_ulong)()
        count = ctypes.c_uint()
        xlib.XQueryTree(display, root, ctypes.byref(kids_root), ctypes.byref(parent),
                        ctypes.byref(kids), ctypes.byref(count))
        # Stacking order is bottom to top.
        for i in reversed(range(count.value)):
            state = XWindowAttributes()
            xlib.XGetWindowAttributes(display, kids[i], ctypes.byref(state))
            if state.map_state == 2 and state.width > 100:
                print(kids[i])
                break
    else:
        sys.exit(__doc__)


if __name__ == "__main__":
    main()
