#!/usr/bin/env python3
"""The chooser dialog as the user sees and uses it, from the X side.

Ostrel.exe runs under the build's Wine on the test display, with a
compositing manager (so that the shadow's alpha is real) and the device
library double saying the device is present. The test takes screenshots,
checks the pixels of the bars, the line, the text and the shadow, clicks
each button and the close box with xdotool and reads what the host double
logged, and drags the title strip. Screenshots are kept in the build's
artifacts folder.
"""
# CTest resource locks: device_drives x_desktop
import argparse
import os
import shutil
import subprocess
import sys
import time
import unittest

PROMPT = "检测到您本机有两个办税环境，请选择："
ORANGE, GREEN, LINE, WHITE = (0xF0, 0xAD, 0x4E), (0x31, 0xC3, 0x7C), (0xCA, 0xCA, 0xCA), (255, 255, 255)
W, H = 419, 246
# Client coordinates of the parts.
BUTTON1 = (65, 77, 290, 48)
BUTTON2 = (65, 165, 290, 48)
CLOSE = (389, 4, 24, 24)
LABEL = (17, 10, 280, 28)

ARGS = None


def sh(*cmd):
    return subprocess.run(cmd, check=True, capture_output=True, text=True).stdout


def visible_windows(name):
    # One search per look: a second one may already miss a window that is
    # still being mapped.
    found = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", name], capture_output=True, text=True)
    return found.stdout.split() if found.returncode == 0 else None


def wait_for(what, timeout=30.0, step=0.1):
    end = time.monotonic() + timeout
    while time.monotonic() < end:
        value = what()
        if value:
            return value
        time.sleep(step)
    return None


def geometry(window):
    values = dict(line.split("=", 1) for line in sh("xdotool", "getwindowgeometry", "--shell", window).split())
    return int(values["X"]), int(values["Y"]), int(values["WIDTH"]), int(values["HEIGHT"])


class Screen:
    """One screenshot of the whole screen, with its pixels."""

    def __init__(self, save_as=None, crop=None):
        png = os.path.join(ARGS.work, "screen.png")
        sh("import", "-window", "root", png)
        ppm = subprocess.run(["convert", png, "ppm:-"], check=True, capture_output=True).stdout
        # P6 header: magic, width, height, maximum, each followed by white space.
        fields, pos = [], 0
        while len(fields) < 4:
            while ppm[pos:pos + 1].isspace():
                pos += 1
            start = pos
            while not ppm[pos:pos + 1].isspace():
                pos += 1
            fields.append(ppm[start:pos])
        self.width, self.height = int(fields[1]), int(fields[2])
        self.data = ppm[pos + 1:]
        if save_as:
            x, y, w, h = crop
            sh("convert", png, "-crop", f"{w}x{h}+{x}+{y}", "+repage", os.path.join(ARGS.artifacts, save_as))

    def pixel(self, x, y):
        i = (y * self.width + x) * 3
        return tuple(self.data[i:i + 3])

    def region(self, x, y, w, h):
        return b"".join(self.data[((y + j) * self.width + x) * 3:((y + j) * self.width + x + w) * 3] for j in range(h))


def settled_screen(save_as, crop, timeout=10.0):
    """A screenshot once the region `crop` shows the same in two shots in a
    row: painting and compositing run behind the window's appearance."""
    x, y, w, h = crop
    previous = Screen()
    end = time.monotonic() + timeout
    while time.monotonic() < end:
        time.sleep(0.2)
        current = Screen()
        if current.region(x, y, w, h) == previous.region(x, y, w, h):
            break
        previous = current
    return Screen(save_as, crop)


class ChooserDialog(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        # A compositing manager for real alpha; another one may run already.
        cls.compositor = subprocess.Popen(["xcompmgr"], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        time.sleep(0.5)
        if cls.compositor.poll() is not None:
            cls.compositor = None
        # The launcher with the host double, and the device library double
        # beside it (device present, start-up allowed).
        cls.dir = os.path.join(ARGS.prefix, "drive_c", "ostrel_x11", "办税 环境")
        shutil.rmtree(os.path.dirname(cls.dir), ignore_errors=True)
        os.makedirs(os.path.join(cls.dir, "Roamdesk"))
        shutil.copy(os.path.join(ARGS.bin, "Ostrel.exe"), cls.dir)
        shutil.copy(os.path.join(ARGS.bin, "doubles", "DeskShell.exe"), cls.dir)
        cls.library = os.path.join(cls.dir, "Roamdesk", "RDKAppGuard.dll")
        shutil.copy(os.path.join(ARGS.bin, "doubles", "RDKAppGuard.dll"), cls.library)
        with open(cls.library + ".ctl", "w") as f:
            f.write("[RDKIsInsert]\r\nresult=1\r\n[RDKStartup]\r\nresult=1\r\n")
        cls.windows_dir = "C:\\ostrel_x11\\办税 环境\\"

    @classmethod
    def tearDownClass(cls):
        if cls.compositor:
            cls.compositor.terminate()
            cls.compositor.wait()
        shutil.rmtree(os.path.dirname(cls.dir), ignore_errors=True)

    def setUp(self):
        for log in ("DeskShell.exe.log", "Roamdesk/RDKAppGuard.dll.log"):
            path = os.path.join(self.dir, log)
            if os.path.exists(path):
                os.remove(path)
        sh("xdotool", "mousemove", "0", "0")
        self.launcher = subprocess.Popen([ARGS.wine, self.windows_dir + "Ostrel.exe", "a", "b c"],
                                         stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        found = wait_for(lambda: visible_windows(PROMPT))
        if not found:
            self.launcher.kill()
            self.fail("the chooser did not appear")
        self.dialog = found[0]
        # Within 20 ms of activation the shadow is there; give the display time.
        self.shadow = wait_for(self.find_shadow, 5)
        self.assertIsNotNone(self.shadow, "no shadow window")
        time.sleep(0.3)

    def tearDown(self):
        if self.launcher.poll() is None:
            self.launcher.kill()
            self.launcher.wait()

    def find_shadow(self):
        result = subprocess.run(["xdotool", "search", "--onlyvisible", "--class", "ostrel.exe"],
                                capture_output=True, text=True)
        x, y, w, h = geometry(self.dialog)
        for window in result.stdout.split():
            if window != self.dialog and geometry(window)[2:] == (w + 32, h + 32):
                return window
        return None

    def click(self, part):
        x, y, _, _ = geometry(self.dialog)
        px, py, pw, ph = part
        sh("xdotool", "mousemove", str(x + px + pw // 2), str(y + py + ph // 2), "sleep", "0.2", "click", "1")

    def finish(self):
        """The launcher's exit code and the host's parameters (None: not started)."""
        self.assertEqual(self.launcher.wait(timeout=30), 0)
        log = os.path.join(self.dir, "DeskShell.exe.log")
        # The host starts before the launcher ends; it logs and ends at once.
        wait_for(lambda: os.path.exists(log) or not self.host_running(), 20)
        wait_for(lambda: not self.host_running(), 20)
        if not os.path.exists(log):
            return None
        with open(log, encoding="utf-8") as f:
            lines = f.read().splitlines()
        self.assertEqual(len(lines), 1, lines)
        fields = dict(item.split("=", 1) for item in lines[0].split("\t")[1:])
        program = '"' + self.windows_dir.replace("\\", "\\\\") + 'DeskShell.exe"'
        self.assertTrue(fields["cmdline"].startswith(program), fields["cmdline"])
        self.assertEqual(fields["cwd"], self.windows_dir[:-1].replace("\\", "\\\\"))
        return fields["cmdline"][len(program) + 1:]

    def host_running(self):
        return subprocess.run(["pgrep", "-f", "ostrel_x11.*DeskShell.exe"], capture_output=True).returncode == 0

    def library_calls(self, name):
        path = os.path.join(self.dir, "Roamdesk", "RDKAppGuard.dll.log")
        with open(path, encoding="utf-8") as f:
            return [line for line in f.read().splitlines() if line.split("\t")[0] == name]

    def test_looks(self):
        x, y, w, h = geometry(self.dialog)
        self.assertEqual((w, h), (W, H))
        margin = 40
        screen = settled_screen("chooser.png", (x - margin, y - margin, W + 2 * margin, H + 2 * margin))
        at = lambda cx, cy: screen.pixel(x + cx, y + cy)
        # The bars, clear of their captions, and the plain parts.
        for cx, cy, colour in [(BUTTON1[0] + 8, BUTTON1[1] + 24, ORANGE), (BUTTON1[0] + 280, BUTTON1[1] + 8, ORANGE),
                               (BUTTON2[0] + 8, BUTTON2[1] + 24, GREEN), (BUTTON2[0] + 280, BUTTON2[1] + 40, GREEN),
                               (200, 44, LINE), (0, 120, LINE), (418, 120, LINE), (200, 245, LINE),
                               (200, 60, WHITE), (30, 150, WHITE), (200, 2, WHITE)]:
            self.assertEqual(at(cx, cy), colour, (cx, cy))
        # Dark text in the title strip, white captions on the bars.
        label = [at(LABEL[0] + i, LABEL[1] + j) for i in range(LABEL[2]) for j in range(LABEL[3])]
        self.assertLess(min(min(p) for p in label), 0x50)
        self.assertTrue(all(p[0] == p[1] == p[2] for p in label), "the title is grey on white")
        for bx, by, bw, bh in (BUTTON1, BUTTON2):
            caption = [at(bx + i, by + j) for i in range(60, bw - 60) for j in range(10, bh - 10)]
            self.assertGreater(sum(1 for p in caption if p == WHITE), 100)
        # The shadow: darker next to the dialog, fading out over 16 pixels to
        # the background, grey rather than black (blended, not opaque).
        for edge in [lambda d: (x - d, y + 120), lambda d: (x + W - 1 + d, y + 120),
                     lambda d: (x + 200, y - d), lambda d: (x + 200, y + H - 1 + d)]:
            background = screen.pixel(*edge(30))
            near, middle, far = (screen.pixel(*edge(d)) for d in (1, 8, 17))
            self.assertTrue(near[0] == near[1] == near[2], near)
            self.assertLessEqual(near[0], background[0] - 20, (near, background))
            self.assertLess(near[0], middle[0])
            self.assertLessEqual(middle[0], far[0])
            self.assertGreaterEqual(far[0], background[0] - 2, (far, background))
            self.assertGreater(near[0], 0x20, "an opaque shadow: no compositing?")
        # The hover image of the second button is darker.
        sh("xdotool", "mousemove", str(x + BUTTON2[0] + 8), str(y + BUTTON2[1] + 24), "sleep", "0.4")
        hover = settled_screen("chooser-hover.png", (x - margin, y - margin, W + 2 * margin, H + 2 * margin))
        lit = hover.pixel(x + BUTTON2[0] + 8, y + BUTTON2[1] + 24)
        self.assertTrue(all(a < b for a, b in zip(lit, GREEN)), lit)
        self.click(CLOSE)
        self.assertIsNone(self.finish())

    def test_portable_environment(self):
        self.click(BUTTON1)
        self.assertEqual(self.finish(), 'a;runmode=qbz "b c"')
        self.assertEqual(len(self.library_calls("RDKStartup")), 1)

    def test_local_environment(self):
        self.click(BUTTON2)
        self.assertEqual(self.finish(), 'a "b c"')
        self.assertEqual(self.library_calls("RDKStartup"), [])

    def test_close_box(self):
        self.click(CLOSE)
        self.assertIsNone(self.finish())
        self.assertEqual(self.library_calls("RDKStartup"), [])

    def test_drag_by_the_title_strip(self):
        x, y, _, _ = geometry(self.dialog)
        sx, sy, _, _ = geometry(self.shadow)
        self.assertEqual((sx, sy), (x - 16, y - 16))
        sh("xdotool", "mousemove", str(x + 150), str(y + 20), "sleep", "0.2", "mousedown", "1", "sleep", "0.2",
           "mousemove", str(x + 200), str(y + 45), "sleep", "0.2", "mousemove", str(x + 250), str(y + 70),
           "sleep", "0.2", "mouseup", "1", "sleep", "0.4")
        self.assertEqual(geometry(self.dialog)[:2], (x + 100, y + 50))
        self.assertEqual(geometry(self.shadow)[:2], (x + 100 - 16, y + 50 - 16))
        sh("xdotool", "mousemove", "0", "0", "sleep", "0.3")
        settled_screen("chooser-dragged.png", (x + 100 - 40, y + 50 - 40, W + 80, H + 80))
        self.click(CLOSE)
        self.assertIsNone(self.finish())


def main():
    global ARGS
    parser = argparse.ArgumentParser()
    for name in ("--bin", "--wine", "--prefix", "--artifacts"):
        parser.add_argument(name, required=True)
    ARGS, rest = parser.parse_known_args()
    if not os.environ.get("DISPLAY"):
        print("no display: skipped")
        return 77
    os.makedirs(ARGS.artifacts, exist_ok=True)
    ARGS.work = os.path.join(ARGS.artifacts, ".work")
    os.makedirs(ARGS.work, exist_ok=True)
    result = unittest.main(argv=[sys.argv[0]] + rest, exit=False, verbosity=2).result
    shutil.rmtree(ARGS.work, ignore_errors=True)
    return 0 if result.wasSuccessful() else 1


if __name__ == "__main__":
    sys.exit(main())
