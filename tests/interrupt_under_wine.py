#!/usr/bin/env python3
"""The interrupt key on Windows, as near as Wine lets a test press it.

Each trial runs a program on a terminal of its own, in the pipeline an
engineer interrupts (`cat answers | cellseries`), and types the interrupt
key: the terminal sends SIGINT to the whole pipeline, Wine turns it into
the console's CTRL_C_EVENT, and cat's end closes the program's input at
the same moment. cellseries waiting at each of its five prompts, and
flipstd held in the writing of its report to a full pipe, must end with the 200 line,
the system's control-C status 3221225786 read in full, and no file
written, in every trial.

usage: interrupt_under_wine.py CELLSERIES.EXE FLIPSTD.EXE EXIT_STATUS.EXE SELHTS.OUT [TRIALS]
"""
import os
import pty
import select
import shutil
import sys
import tempfile
import time

STD_DAT = b"0  0  1  1     0  0  0  1  0  0  -.500  .2500  .0500  .0000  1\r\n"
CONTROL_C = b"textrec: error (200): program aborting due to control-C event\r\n"
CONTROL_C_STATUS = "3221225786"
ANSWERS = ["selhts.out", "10", "248", "12 34"]
PROMPTS = ["(e.g., selhts.out)", "type year(i2) for output",
           "e.g., 248 deg at the CR mouth, Texas)",
           "type a cell ix and iy for 1-line output", "(e.g., 0 and 99999999)"]
INTERRUPT = b"\x03"


class Terminal:
    """A shell command started on a terminal of its own.

    The shell's own complaints (a job it saw killed as Wine tidies up its
    helper processes) go to `shell_err`, apart from the program's."""

    def __init__(self, command):
        self.pid, self.fd = pty.fork()
        if self.pid == 0:
            err = os.open("shell_err", os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o644)
            os.dup2(err, 2)
            os.execvp("sh", ["sh", "-c", command])
        self.shown = b""

    def read_until(self, text, limit=30.0):
        end = time.monotonic() + limit
        while text.encode() not in self.shown and time.monotonic() < end:
            if not self._take(0.05):
                break
        return text.encode() in self.shown

    def type(self, keys):
        os.write(self.fd, keys)

    def finish(self, limit=30.0):
        end = time.monotonic() + limit
        while time.monotonic() < end and self._take(0.05):
            pass
        os.waitpid(self.pid, 0)
        os.close(self.fd)

    def _take(self, wait):
        ready, _, _ = select.select([self.fd], [], [], wait)
        if not ready:
            return True
        try:
            data = os.read(self.fd, 4096)
        except OSError:
            return False
        self.shown += data
        return bool(data)


def outcome():
    status = open("status").read().strip() if os.path.exists("status") else "none"
    with open("err", "rb") as err:
        return status, err.read()


def judged(status, err, files_kept):
    if status == CONTROL_C_STATUS and err == CONTROL_C and files_kept:
        return None
    return "ended with %s, stderr %r" % (status, err)


def cellseries_trial(program, k):
    for name in ("status", "err", "oneline.dat"):
        if os.path.exists(name):
            os.remove(name)
    run = Terminal("cat | wine exit_status.exe status " + program + " 2>err")
    for answer, prompt in zip(ANSWERS[:k], PROMPTS):
        run.read_until(prompt)
        run.type(answer.encode() + b"\r")
    run.read_until(PROMPTS[k])
    time.sleep(0.1)  # at the prompt, in the read
    run.type(INTERRUPT)
    run.finish()
    return judged(*outcome(), not os.path.exists("oneline.dat"))


def wchan(pid):
    try:
        with open("/proc/%d/wchan" % pid) as f:
            return f.read()
    except OSError:
        return ""


def process_of(name, limit=20.0):
    end = time.monotonic() + limit
    while time.monotonic() < end:
        for entry in os.listdir("/proc"):
            if entry.isdigit():
                try:
                    with open("/proc/%s/cmdline" % entry, "rb") as f:
                        words = f.read().split(b"\0")
                except OSError:
                    continue
                if words and words[0].endswith(name.encode()):
                    return int(entry)
        time.sleep(0.025)
    return None


def flipstd_trial(program):
    for name in ("status", "err", "console"):
        if os.path.exists(name):
            os.remove(name)
    with open("std.dat", "wb") as f:
        f.write(STD_DAT)
    # Its report goes to a pipe that is already full, and nobody reads it.
    os.mkfifo("console")
    held = os.open("console", os.O_RDWR | os.O_NONBLOCK)
    try:
        while True:
            os.write(held, b"x" * 4096)
    except BlockingIOError:
        pass
    run = Terminal("wine exit_status.exe status " + program + " >console 2>err </dev/null")
    pid = process_of(program)
    end = time.monotonic() + 20
    while pid and wchan(pid) != "pipe_write" and time.monotonic() < end:
        time.sleep(0.025)
    run.type(INTERRUPT)
    run.finish()
    os.close(held)
    with open("std.dat", "rb") as f:
        kept = f.read() == STD_DAT
    return judged(*outcome(), kept)


def main():
    cellseries, flipstd, exit_status, selhts = (os.path.abspath(a) for a in sys.argv[1:5])
    trials = int(sys.argv[5]) if len(sys.argv) > 5 else 3
    scratch = tempfile.mkdtemp()
    failed = False
    try:
        # Names of their own: the run's process is found by its name.
        mine = {"cellseries": "cellseries-%d.exe" % os.getpid(),
                "flipstd": "flipstd-%d.exe" % os.getpid()}
        shutil.copy(cellseries, os.path.join(scratch, mine["cellseries"]))
        shutil.copy(flipstd, os.path.join(scratch, mine["flipstd"]))
        shutil.copy(exit_status, os.path.join(scratch, "exit_status.exe"))
        shutil.copy(selhts, os.path.join(scratch, "selhts.out"))
        os.chdir(scratch)
        scenarios = [("cellseries at \"%s\"" % PROMPTS[k],
                      lambda k=k: cellseries_trial(mine["cellseries"], k)) for k in range(5)]
        scenarios.append(("flipstd held in its report", lambda: flipstd_trial(mine["flipstd"])))
        for name, trial in scenarios:
            faults = [fault for fault in (trial() for _ in range(trials)) if fault]
            print("%s: %d of %d trials ended with 200 and %s"
                  % (name, trials - len(faults), trials, CONTROL_C_STATUS), flush=True)
            for fault in sorted(set(faults)):
                print("  " + fault, flush=True)
            failed = failed or bool(faults)
    finally:
        os.chdir("/")
        shutil.rmtree(scratch, ignore_errors=True)
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
