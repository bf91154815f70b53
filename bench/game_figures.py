#!/usr/bin/env python3
"""Start-up and idle figures of the real game, measured from outside.

Starts build/zumbel under Xvfb with SDL's disk audio driver and prints, as
name=value lines, the median of N runs of:

  first_sound_ms         process launch -> first audible sample in the audio
                         file (|x| > 1e-4, float32); the same for
  tone_first_sound_ms    bench/sdl_tone, a minimal SDL program that opens the
                         default device and plays a tone at once, run in
                         turn with the game so that both see the same load
  tone_cpu_pct           that program's CPU while it plays: what the disk
                         driver itself costs (its writes and wake-ups)
  window_tone_cpu_pct    the same program with a window and the game's 60 Hz
                         event wait added (sdl_tone <ms> window): what any
                         game of this design costs at rest here
  first_log_ms           process launch -> the game's first log line (the
                         assets folder, found right after logging starts):
                         loading the program and its libraries
  boot_ms                process launch -> the boot screen's entry: the
                         start-up steps done, the loading music asked for
  preload_ms             log line of the spoken "Zumbel. Loading." -> the
                         spoken intro prompt (the boot preload of the 70 names)
  preload_from_boot_ms   the boot screen's entry -> the intro prompt
  sndfile_decode_ms      bench/sndfile_reference: one thread of libsndfile
                         decoding the same 70 files
  menu_cpu_pct           CPU of the whole process at the main menu with its
                         music playing, in % of one core
  menu_peak_rss_mb       peak resident memory (VmHWM) at the main menu
  menu_rss_mb            resident memory (VmRSS) at the main menu

Run by hand (not by test.sh):
  ninja -C build zumbel zumbel_sounds sdl_tone sndfile_reference
  bench/game_figures.py --runs 5
  bench/game_figures.py --game before=/tmp/zumbel-before --game after=build/zumbel

--audio-driver pulseaudio (with a PulseAudio server running, for example
one with a null sink: pulseaudio -n -L module-null-sink -L
module-native-protocol-unix) runs everything on that driver instead of the
disk driver: nothing captures the sound then, so the first-sound figures are
left out, but first_log_ms and boot_ms show the start-up through a real
sound server.

With several --game entries the programs run in turn (tone, each game, the
decoding reference) in every round, so that before and after see the same
load on a shared machine.
"""

import argparse
import ctypes
import ctypes.util
import datetime
import os
import re
import select
import signal
import statistics
import struct
import subprocess
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))

IN_MODIFY = 0x00000002
LOG_TIME = re.compile(r"^(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d+)Z")

_libc = ctypes.CDLL(ctypes.util.find_library("c"), use_errno=True)


class Inotify:
    """Wakes up on every write to the files of one folder."""

    def __init__(self, folder):
        self.fd = _libc.inotify_init1(os.O_CLOEXEC)
        if self.fd < 0:
            raise OSError(ctypes.get_errno(), "inotify_init1")
        if _libc.inotify_add_watch(self.fd, folder.encode(), IN_MODIFY) < 0:
            raise OSError(ctypes.get_errno(), "inotify_add_watch")

    def wait(self, timeout):
        ready, _, _ = select.select([self.fd], [], [], timeout)
        if ready:
            os.read(self.fd, 65536)
        return bool(ready)

    def close(self):
        os.close(self.fd)


def first_audible_index(data, threshold=1e-4):
    usable = len(data) - len(data) % 4
    if usable == 0:
        return None
    for i, x in enumerate(struct.iter_unpack("<f", data[:usable])):
        if abs(x[0]) > threshold:
            return i
    return None


def watch_first_sound(proc, audio_path, watcher, t0, timeout=10.0):
    """Seconds from t0 to the first audible sample written to audio_path."""
    if AUDIO_DRIVER != "disk":
        return None
    offset = 0
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        watcher.wait(0.05)
        now = time.monotonic_ns()
        try:
            with open(audio_path, "rb") as f:
                f.seek(offset)
                data = f.read()
        except FileNotFoundError:
            data = b""
        if data:
            data = data[: len(data) - len(data) % 4]
            if first_audible_index(data) is not None:
                return (now - t0) / 1e6
            offset += len(data)
        if proc.poll() is not None:
            return None
    return None


def start_xvfb():
    read_fd, write_fd = os.pipe()
    xvfb = subprocess.Popen(
        ["Xvfb", "-displayfd", str(write_fd), "-screen", "0", "800x600x24", "-nolisten", "tcp"],
        pass_fds=(write_fd,),
        stdout=subprocess.DEVNULL,
        stderr=subprocess.DEVNULL,
    )
    os.close(write_fd)
    number = b""
    while not number.endswith(b"\n"):
        chunk = os.read(read_fd, 16)
        if not chunk:
            raise RuntimeError("Xvfb did not start")
        number += chunk
    os.close(read_fd)
    return xvfb, ":" + number.decode().strip()


AUDIO_DRIVER = "disk"


def base_env(display, audio_path):
    env = dict(os.environ)
    env.update(
        DISPLAY=display,
        SDL_AUDIODRIVER=AUDIO_DRIVER,
        SDL_DISKAUDIOFILE=audio_path,
        LANG="C.UTF-8",
        LC_ALL="C.UTF-8",
    )
    for name in ("SDL_DISKAUDIODELAY", "ORVEX_RECORD", "ORVEX_LANG"):
        env.pop(name, None)
    return env


def log_time(line):
    m = LOG_TIME.match(line)
    if not m:
        return None
    stamp = m.group(1)
    whole, frac = stamp.split(".")
    t = datetime.datetime.strptime(whole, "%Y-%m-%dT%H:%M:%S").replace(tzinfo=datetime.timezone.utc)
    return t.timestamp() + float("0." + frac)


def find_line_time(lines, needle):
    for line in lines:
        if needle in line:
            return log_time(line)
    return None


def process_cpu_ns(pid):
    """CPU time so far of every thread of the process, in nanoseconds."""
    total = 0
    for tid in os.listdir(f"/proc/{pid}/task"):
        try:
            with open(f"/proc/{pid}/task/{tid}/schedstat") as f:
                total += int(f.read().split()[0])
        except (FileNotFoundError, ProcessLookupError):
            pass
    return total


def status_kb(pid, key):
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith(key + ":"):
                return int(line.split()[1])
    return None


def run_tone(tone, display, idle, window=False):
    """First sound of the minimal program, and its CPU while it plays."""
    with tempfile.TemporaryDirectory(prefix="figures-tone-") as tmp:
        audio_path = os.path.join(tmp, "out.raw")
        watcher = Inotify(tmp)
        t0 = time.monotonic_ns()
        command = [tone, str(int(1000 * (idle + 5)))] + (["window"] if window else [])
        proc = subprocess.Popen(command, env=base_env(display, audio_path),
                                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        first = watch_first_sound(proc, audio_path, watcher, t0)
        watcher.close()
        cpu = None
        if (first is not None or AUDIO_DRIVER != "disk") and idle > 0.5:
            time.sleep(1.0)
            cpu0, w0 = process_cpu_ns(proc.pid), time.monotonic_ns()
            time.sleep(idle)
            cpu1, w1 = process_cpu_ns(proc.pid), time.monotonic_ns()
            cpu = 100.0 * (cpu1 - cpu0) / (w1 - w0)
        proc.kill()
        proc.wait()
        return first, cpu


def run_game(game, display, assets, settle, idle):
    """One launch: first sound, preload, idle CPU and memory at the menu."""
    figures = {}
    with tempfile.TemporaryDirectory(prefix="figures-game-") as tmp:
        audio_dir = os.path.join(tmp, "audio")
        os.mkdir(audio_dir)
        audio_path = os.path.join(audio_dir, "out.raw")
        log_path = os.path.join(tmp, "stderr.log")
        env = base_env(display, audio_path)
        env.update(
            ORVEX_ASSETS=assets,
            ORVEX_DATA_DIR=os.path.join(tmp, "data"),
            ORVEX_LANG="en",
            ORVEX_LOG="info,orvex::speech=debug,orvex::app=debug",
            ORVEX_LOG_STYLE="never",
        )
        watcher = Inotify(audio_dir)
        with open(log_path, "w") as log:
            wall0 = time.time()
            t0 = time.monotonic_ns()
            proc = subprocess.Popen([game], env=env, stdout=subprocess.DEVNULL, stderr=log)
        try:
            figures["first_sound_ms"] = watch_first_sound(proc, audio_path, watcher, t0)
            watcher.close()
            # The boot screen plays its introduction, then the main menu starts.
            deadline = time.monotonic() + 120
            lines = []
            while time.monotonic() < deadline and proc.poll() is None:
                with open(log_path) as f:
                    lines = f.read().splitlines()
                if any("screen: enter menu" in line for line in lines):
                    break
                time.sleep(0.1)
            else:
                raise RuntimeError("the game did not reach the main menu:\n" + "\n".join(lines[-20:]))
            loading = find_line_time(lines, "Zumbel. Loading.")
            boot = find_line_time(lines, "screen: enter boot")
            first_log = find_line_time(lines, ": assets at ")
            if first_log is not None:
                figures["first_log_ms"] = (first_log - wall0) * 1000
            if boot is not None:
                figures["boot_ms"] = (boot - wall0) * 1000
            prompt = find_line_time(lines, "Press Enter to skip the introduction.")
            if prompt is not None and loading is not None:
                figures["preload_ms"] = (prompt - loading) * 1000
            if prompt is not None and boot is not None:
                figures["preload_from_boot_ms"] = (prompt - boot) * 1000
            # The menu's entrance (delay, title clip) passes; then it idles.
            time.sleep(settle)
            cpu0, w0 = process_cpu_ns(proc.pid), time.monotonic_ns()
            time.sleep(idle)
            cpu1, w1 = process_cpu_ns(proc.pid), time.monotonic_ns()
            if proc.poll() is not None:
                raise RuntimeError("the game ended at the main menu")
            figures["menu_cpu_pct"] = 100.0 * (cpu1 - cpu0) / (w1 - w0)
            figures["menu_peak_rss_mb"] = status_kb(proc.pid, "VmHWM") / 1024
            figures["menu_rss_mb"] = status_kb(proc.pid, "VmRSS") / 1024
        finally:
            proc.send_signal(signal.SIGKILL)
            proc.wait()
    return figures


def preload_files(assets):
    """The files of the boot screen's 70 preload names."""
    with open(os.path.join(ROOT, "game", "sound_names.h")) as f:
        text = f.read()
    block = text[text.index("kPreloadNames ="):]
    block = block[: block.index("});")]
    names = re.findall(r'"([^"]+)"', block)
    sounds = os.path.join(assets, "sounds")
    files = []
    for name in names:
        folder, base = os.path.split(os.path.join(sounds, name))
        match = [e for e in sorted(os.listdir(folder))
                 if os.path.splitext(e)[0] == base and os.path.splitext(e)[1].lower()
                 in (".wav", ".ogg", ".oga", ".mp3", ".flac")]
        if not match:
            raise RuntimeError(f"no file for the sound {name}")
        files.append(os.path.join(folder, match[-1]))
    return files


def run_reference(reference, files):
    out = subprocess.run([reference] + files, check=True, capture_output=True, text=True).stdout
    return float(out.strip().split("=")[1])


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--build", default=os.path.join(ROOT, "build"))
    parser.add_argument("--game", action="append", default=[],
                        help="label=path of a game binary (default: game=<build>/zumbel); repeatable")
    parser.add_argument("--assets", default=os.path.join(ROOT, "assets"))
    parser.add_argument("--settle", type=float, default=4.0, help="seconds at the menu before measuring")
    parser.add_argument("--idle", type=float, default=10.0, help="seconds of idle CPU measured")
    parser.add_argument("--tone-idle", type=float, default=5.0,
                        help="seconds of the minimal program's CPU measured (0: none)")
    parser.add_argument("--audio-driver", default="disk",
                        help="SDL audio driver of every run (default disk, the only one whose sound is captured)")
    parser.add_argument("--verbose", action="store_true", help="print every run's figures")
    args = parser.parse_args()
    global AUDIO_DRIVER
    AUDIO_DRIVER = args.audio_driver

    games = []
    for entry in args.game or [f"game={os.path.join(args.build, 'zumbel')}"]:
        label, _, path = entry.partition("=")
        games.append((label, os.path.abspath(path)))
    tone = os.path.join(args.build, "bench", "sdl_tone")
    reference = os.path.join(args.build, "bench", "sndfile_reference")
    files = preload_files(args.assets)

    xvfb, display = start_xvfb()
    results = {}

    def add(key, value):
        if value is not None:
            results.setdefault(key, []).append(value)

    try:
        # One warm-up launch of each program fills the page cache.
        run_tone(tone, display, 0.0)
        run_reference(reference, files)
        for _, game in games:
            run_game(game, display, args.assets, 0.0, 0.1)
        for i in range(args.runs):
            first, cpu = run_tone(tone, display, args.tone_idle)
            add("tone_first_sound_ms", first)
            add("tone_cpu_pct", cpu)
            if args.tone_idle > 0:
                add("window_tone_cpu_pct", run_tone(tone, display, args.tone_idle, window=True)[1])
            for label, game in games:
                figures = run_game(game, display, args.assets, args.settle, args.idle)
                prefix = "" if len(games) == 1 else label + "."
                for key, value in figures.items():
                    add(prefix + key, value)
                if args.verbose:
                    print(f"# run {i + 1} {label}: {figures}", file=sys.stderr)
            add("sndfile_decode_ms", run_reference(reference, files))
    finally:
        xvfb.terminate()
        xvfb.wait()

    print(f"runs={args.runs}")
    print(f"load_average={os.getloadavg()[0]:.1f}")
    for key in sorted(results):
        print(f"{key}={statistics.median(results[key]):.1f}")
    tone_ms = statistics.median(results.get("tone_first_sound_ms", [float("nan")]))
    for label, _ in games:
        prefix = "" if len(games) == 1 else label + "."
        if prefix + "first_sound_ms" in results:
            ratio = statistics.median(results[prefix + "first_sound_ms"]) / tone_ms
            print(f"{prefix}first_sound_vs_tone={ratio:.2f}")


if __name__ == "__main__":
    main()
