#!/usr/bin/env python3
"""Helpers of the window test: read Xvfb's screen (the XWD file it keeps with -fbdir) and the
game's PNG frames, compare regions, save a region as PNG, and close a window the way a window
manager does (WM_DELETE_WINDOW). Only the standard library (and libX11 through ctypes)."""

import ctypes
import os
import struct
import sys
import time
import zlib


def load_xwd(path):
    data = open(path, "rb").read()
    h = struct.unpack(">25I", data[:100])
    header_size, byte_order, bpp, bytes_per_line = h[0], h[7], h[11], h[12]
    width, height, ncolors = h[4], h[5], h[19]
    masks = h[14:17]
    if bpp != 32:
        raise SystemExit("unsupported XWD depth %d" % bpp)
    start = header_size + ncolors * 12
    shifts = [(m & -m).bit_length() - 1 for m in masks]
    fmt = "<I" if byte_order == 0 else ">I"

    def pixel(x, y):
        (v,) = struct.unpack_from(fmt, data, start + y * bytes_per_line + x * 4)
        return tuple((v & m) >> s for m, s in zip(masks, shifts))

    return width, height, pixel


def load_png(path):
    data = open(path, "rb").read()
    pos, idat, width, height, channels = 8, b"", 0, 0, 4
    while pos < len(data):
        (length,) = struct.unpack(">I", data[pos:pos + 4])
        kind, body = data[pos + 4:pos + 8], data[pos + 8:pos + 8 + length]
        if kind == b"IHDR":
            width, height, depth, colour = struct.unpack(">IIBB", body[:10])
            channels = {2: 3, 6: 4}.get(colour)
            if depth != 8 or channels is None:
                raise SystemExit("unsupported PNG format")
        elif kind == b"IDAT":
            idat += body
        pos += 12 + length
    raw = zlib.decompress(idat)
    stride = width * channels
    rows, prev = [], bytearray(stride)
    for y in range(height):
        f = raw[y * (stride + 1)]
        line = bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for i in range(stride):
            a = line[i - channels] if i >= channels else 0
            b = prev[i]
            c = prev[i - channels] if i >= channels else 0
            if f == 1:
                line[i] = (line[i] + a) & 255
            elif f == 2:
                line[i] = (line[i] + b) & 255
            elif f == 3:
                line[i] = (line[i] + (a + b) // 2) & 255
            elif f == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                pred = a if pa <= pb and pa <= pc else (b if pb <= pc else c)
                line[i] = (line[i] + pred) & 255
        rows.append(line)
        prev = line

    def pixel(x, y):
        o = x * channels
        return tuple(rows[y][o:o + 3])

    return width, height, pixel


def save_png(path, width, height, pixel):
    raw = b"".join(b"\0" + bytes(v for x in range(width) for v in pixel(x, y)) for y in range(height))

    def chunk(kind, body):
        return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body))

    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0))
                + chunk(b"IDAT", zlib.compress(raw)) + chunk(b"IEND", b""))


def close_window(window_id):
    x = ctypes.cdll.LoadLibrary("libX11.so.6")
    x.XOpenDisplay.restype = ctypes.c_void_p
    x.XInternAtom.restype = ctypes.c_ulong
    x.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
    x.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long, ctypes.c_void_p]
    x.XFlush.argtypes = [ctypes.c_void_p]
    x.XCloseDisplay.argtypes = [ctypes.c_void_p]
    display = x.XOpenDisplay(None)
    if not display:
        raise SystemExit("no X display")

    class ClientMessage(ctypes.Structure):
        _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                    ("display", ctypes.c_void_p), ("window", ctypes.c_ulong), ("message_type", ctypes.c_ulong),
                    ("format", ctypes.c_int), ("data", ctypes.c_long * 5)]

    class Event(ctypes.Union):
        _fields_ = [("message", ClientMessage), ("pad", ctypes.c_long * 24)]

    e = Event()
    e.message.type = 33  # ClientMessage
    e.message.window = window_id
    e.message.message_type = x.XInternAtom(display, b"WM_PROTOCOLS", 0)
    e.message.format = 32
    e.message.data[0] = x.XInternAtom(display, b"WM_DELETE_WINDOW", 0)
    e.message.data[1] = 0  # CurrentTime
    x.XSendEvent(display, window_id, 0, 0, ctypes.byref(e))
    x.XFlush(display)
    x.XCloseDisplay(display)


class FrameRegion:
    """The pixels of a PNG frame in the square of half-size r round (cx, cy)."""

    def __init__(self, path, cx, cy, r):
        _, _, frame = load_png(path)
        self.square = [(x, y) for y in range(cy - r, cy + r + 1) for x in range(cx - r, cx + r + 1)]
        self.pixels = [frame(x, y) for x, y in self.square]

    def difference(self, xwd, wx, wy):
        """Mean difference per channel from the window at (wx, wy) of the screen in xwd."""
        _, _, screen = load_xwd(xwd)
        total = sum(abs(p - q) for (x, y), want in zip(self.square, self.pixels)
                    for p, q in zip(screen(wx + x, wy + y), want))
        return total / (3 * len(self.square))


def main(argv):
    command = argv[1] if len(argv) > 1 else ""
    if command == "save-window" and len(argv) == 8:
        _, _, screen = load_xwd(argv[2])
        wx, wy, ww, wh = map(int, argv[3:7])
        save_png(argv[7], ww, wh, lambda x, y: screen(wx + x, wy + y))
    elif command == "diff" and len(argv) == 9:
        # Mean difference per channel between the window (at wx, wy on the screen) and a frame
        # of the same size, over the square of half-size r round (cx, cy).
        region = FrameRegion(argv[5], *map(int, argv[6:9]))
        print("%.1f" % region.difference(argv[2], int(argv[3]), int(argv[4])))
    elif command in ("wait-like", "wait-unlike") and len(argv) == 12:
        # Waits until that difference falls below `bound` (like) or rises above it (unlike), for
        # `seconds` at most and while process `pid` lives; prints the last difference. The frame
        # is read once, the screen at each look.
        region = FrameRegion(argv[5], *map(int, argv[6:9]))
        bound, seconds, pid = float(argv[9]), float(argv[10]), int(argv[11])
        until, status = time.monotonic() + seconds, 0
        while True:
            d = region.difference(argv[2], int(argv[3]), int(argv[4]))
            if (d < bound) if command == "wait-like" else (d > bound):
                break
            try:
                os.kill(pid, 0)
            except ProcessLookupError:
                status = 2
                break
            if time.monotonic() > until:
                status = 1
                break
            time.sleep(0.2)
        print("%.1f" % d)
        sys.exit(status)
    elif command == "close" and len(argv) == 3:
        close_window(int(argv[2]))
    else:
        raise SystemExit("usage: window_tools.py save-window XWD X Y W H OUT.png | "
                         "diff XWD WX WY FRAME.png CX CY R | "
                         "wait-like|wait-unlike XWD WX WY FRAME.png CX CY R BOUND SECONDS PID | "
                         "close WINDOW_ID")


if __name__ == "__main__":
    main(sys.argv)
