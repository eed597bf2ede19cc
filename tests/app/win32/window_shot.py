"""Takes a picture of the Win32 window after one pass, for scripts/screenshots: starts
vornakupd.exe under Wine on the add-on folder and server given, clicks its button through
window_driver.exe, waits until the pass has ended and the window has repainted, captures the
window as the screen shows it (frame included) and closes it.

    window_shot.py OUT.png ADDON_FOLDER SERVER_URL

Environment: VORNAKUPD_WINDOWS, VORNAK_WINDOW_DRIVER, WINE, WINEPREFIX, DISPLAY and the locale.
"""
import os
import re
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)

from bmp_png import bmp_to_png  # noqa: E402
from window_pass import (DX_BUTTON1, LABEL3, LIMIT, WINDOWS_EXE, WINE, Driver,  # noqa: E402
                         windows_path)


def pass_ended(driver, idle):
    counter = re.fullmatch(r"(\d+) of (\d+)", driver.text(LABEL3))
    return (counter is not None and counter.group(1) == counter.group(2) != "0" and
            driver.text(DX_BUTTON1) == idle)


def main():
    out, folder, server = sys.argv[1:4]
    env = dict(os.environ)
    program = subprocess.Popen([WINE, WINDOWS_EXE, "--dir=" + windows_path(folder),
                                "--server=" + server], stdout=subprocess.DEVNULL,
                               stderr=subprocess.DEVNULL, env=env)
    driver = Driver(env)
    try:
        if driver.ask(f"wait-window {LIMIT * 1000}") != "ok":
            raise SystemExit("window_shot: the window did not appear")
        idle = driver.text(DX_BUTTON1)
        driver.ask(f"click {DX_BUTTON1}")
        driver.wait_until("the end of the pass", lambda: pass_ended(driver, idle))
        time.sleep(1)  # the log's and the counters' repaint ticks
        with tempfile.TemporaryDirectory() as scratch:
            bmp = os.path.join(scratch, "window.bmp")
            if driver.ask("capture " + windows_path(bmp)) != "ok":
                raise SystemExit("window_shot: the capture failed")
            bmp_to_png(bmp, out)
        driver.ask("close")
        driver.ask(f"wait-gone {LIMIT * 1000}")
        program.wait(timeout=LIMIT)
    finally:
        driver.close()
        if program.poll() is None:
            program.kill()
            program.wait()


if __name__ == "__main__":
    main()
