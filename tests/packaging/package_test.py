#!/usr/bin/env python3
"""The Debian package as a machine that installs it gets it. cpack builds it from the build
tree; it is unpacked into a scratch folder, and the programs run from there, in a folder of
their own with a clean environment whose PATH holds only them and the system's programs, so
that nothing of the build tree can stand in for what the package lacks. Each program answers
--help; brimvale draws a screenshot with its text, which must be a real image; the icon is a
real one; the service unit's command line is one the room server accepts, and systemd (where
it is installed) finds the unit sound and hardened; the desktop entry passes its validator
(where that is installed). Every run is bounded in time.

In a sanitizer build the package is made without its library dependencies: dpkg-shlibdeps
takes some 45 s over the sanitized programs' relocations (and those programs are never
shipped), so there only the dependencies named by hand are checked.

Usage: package_test.py CPACK BUILD_DIR SANITIZED (1 or 0)
"""

import os
import re
import shlex
import shutil
import struct
import subprocess
import sys
import tempfile
import zlib

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "hosts", "sdl"))
import window_tools  # noqa: E402  (the PNG reader of the window tests)

cpack, build, sanitized = sys.argv[1], os.path.abspath(sys.argv[2]), sys.argv[3] == "1"
scratch = tempfile.mkdtemp(prefix="brimvale-package-")
root = os.path.join(scratch, "root")
home = os.path.join(scratch, "home")
os.mkdir(home)
problems = []

UNIT = "usr/lib/systemd/system/brimvale-rooms.service"
DESKTOP = "usr/share/applications/brimvale.desktop"
ICON = "usr/share/icons/hicolor/256x256/apps/brimvale.png"
PROGRAMS = ["brimvale", "brimvale-rooms", "brimvale-script"]


def run(argv, seconds=60, **kw):
    return subprocess.run(argv, capture_output=True, text=True, timeout=seconds, **kw)


def installed(argv, seconds=60):
    """Runs an unpacked program from the scratch home, with nothing of the caller's
    environment but the sanitizers' settings."""
    env = {"HOME": home, "PATH": os.path.join(root, "usr/bin") + ":/usr/bin:/bin",
           "XDG_DATA_HOME": os.path.join(home, "data"), "LANG": "C.UTF-8"}
    for name in ("ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"):
        if name in os.environ:
            env[name] = os.environ[name]
    return run(argv, seconds, cwd=home, env=env)


def check_png(what, path, width, height):
    """The image's pixel reader if it is a PNG of that size that decodes whole, else None."""
    try:
        with open(path, "rb") as f:
            head = f.read(26)
        if head[:8] != b"\x89PNG\r\n\x1a\n" or head[12:16] != b"IHDR":
            raise ValueError("no PNG signature and header")
        got = window_tools.load_png(path)
    except (OSError, ValueError, IndexError, struct.error, zlib.error, SystemExit) as e:
        problems.append(f"{what}: not a readable PNG: {e}")
        return None
    if got[:2] != (width, height):
        problems.append(f"{what}: expected {width}x{height}, got {got[0]}x{got[1]}")
        return None
    return got[2], head[25]


# ---- Build and unpack ----------------------------------------------------------------------
made = run([cpack, "-G", "DEB", "--config", os.path.join(build, "CPackConfig.cmake"),
            "-B", os.path.join(scratch, "out")]
           + (["-D", "CPACK_DEBIAN_PACKAGE_SHLIBDEPS=OFF"] if sanitized else []), seconds=240)
debs = [f for f in os.listdir(os.path.join(scratch, "out")) if re.fullmatch(r"brimvale_.*\.deb", f)] \
    if made.returncode == 0 else []
if len(debs) != 1:
    sys.exit(f"FAIL: cpack made no single brimvale_*.deb:\n{made.stdout}{made.stderr}")
deb = os.path.join(scratch, "out", debs[0])
for argv in (["dpkg-deb", "-x", deb, root], ["dpkg-deb", "-e", deb, os.path.join(scratch, "control")]):
    done = run(argv)
    if done.returncode != 0:
        sys.exit(f"FAIL: {' '.join(argv)}: {done.stderr}")

for path in [f"usr/bin/{p}" for p in PROGRAMS] + [UNIT, DESKTOP, ICON]:
    if not os.path.isfile(os.path.join(root, path)):
        problems.append(f"the package lacks /{path}")

# What the programs load (found by dpkg-shlibdeps), and what they use besides.
depends = [d.split()[0] for d in run(["dpkg-deb", "-f", deb, "Depends"]).stdout.strip().split(", ")]
wanted = ["adduser", "fonts-dejavu-core"]
if not sanitized:
    wanted += ["libc6", "libsdl2-2.0-0", "libsdl2-ttf-2.0-0", "libsdl2-image-2.0-0"]
for package in wanted:
    if package not in depends:
        problems.append(f"Depends: expected {package}, got {depends}")
for script in ("postinst", "prerm", "postrm"):
    path = os.path.join(scratch, "control", script)
    if not os.access(path, os.X_OK) or run(["sh", "-n", path]).returncode != 0:
        problems.append(f"maintainer script {script} is missing or not valid sh")

# ---- The programs, from the unpacked folder ------------------------------------------------
bindir = os.path.join(root, "usr/bin")
if not problems:
    for program in PROGRAMS:
        done = installed([os.path.join(bindir, program), "--help"])
        if done.returncode != 0 or "Usage" not in done.stdout:
            problems.append(f"{program} --help: exit {done.returncode}, output:\n{done.stdout}{done.stderr}")

    script = os.path.join(home, "name.script")
    with open(script, "w") as f:
        f.write("wait 8.1\ntype Ada\n")
    shot = os.path.join(home, "shot.png")
    done = installed([os.path.join(bindir, "brimvale"), "--screenshot", shot, "--script", script])
    if done.returncode != 0 or "Text is not drawn" in done.stdout + done.stderr:
        problems.append(f"brimvale --screenshot: exit {done.returncode}:\n{done.stdout}{done.stderr}")
    image = check_png("the screenshot", shot, 540, 960)
    if image:
        colours = {image[0](x, y) for x in range(0, 540, 6) for y in range(0, 960, 6)}
        if len(colours) < 20:
            problems.append(f"the screenshot: expected a drawn screen, got {len(colours)} colours")

    # The icon's pixels are the unit test's; here, that the package holds it whole, with alpha.
    icon = check_png("the icon", os.path.join(root, ICON), 256, 256)
    if icon and icon[1] != 6:
        problems.append(f"the icon: expected an RGBA PNG (colour type 6), got colour type {icon[1]}")

# ---- The service unit ----------------------------------------------------------------------
unit_path = os.path.join(root, UNIT)
unit = open(unit_path).read() if os.path.isfile(unit_path) else ""
lines = re.sub(r"\\\n", " ", unit).splitlines()
exec_start = next((shlex.split(l.split("=", 1)[1]) for l in lines if l.startswith("ExecStart=")), [])
settings = dict(l.split("=", 1) for l in lines if "=" in l and not l.startswith("#"))
if exec_start[:1] != ["/usr/bin/brimvale-rooms"]:
    problems.append(f"ExecStart: expected /usr/bin/brimvale-rooms, got {exec_start[:1]}")
for key, want in (("User", "brimvale-rooms"), ("NoNewPrivileges", "yes"),
                  ("ProtectSystem", "strict"), ("ProtectHome", "yes"), ("CapabilityBoundingSet", "")):
    if settings.get(key) != want:
        problems.append(f"unit {key}: expected {want!r}, got {settings.get(key)!r}")
for flag in ("--max-connections", "--max-connections-per-address", "--messages-per-second",
             "--max-frame-bytes", "--max-rooms", "--max-replay-bytes-total", "--admin-address"):
    if flag not in exec_start:
        problems.append(f"ExecStart lacks the limit {flag}")
if exec_start and not problems:
    # The unit's own command line, on a free port, stopping as soon as it is idle: the
    # program takes every flag and value the unit gives it.
    argv = [os.path.join(bindir, "brimvale-rooms")] + exec_start[1:]
    argv[argv.index("--port") + 1] = "0"
    argv[argv.index("--admin-address") + 1] = "127.0.0.1:0"
    done = installed(argv + ["--idle-exit", "0.5"], seconds=30)
    if done.returncode != 0 or "listening on" not in done.stderr or \
            "admin address http://127.0.0.1:" not in done.stderr:
        problems.append(f"the unit's command line: exit {done.returncode}:\n{done.stderr}")

    if shutil.which("systemd-analyze"):
        # The machine's own units with this one, its program where the package was unpacked.
        local = os.path.join(scratch, "brimvale-rooms.service")
        with open(local, "w") as f:
            f.write(unit.replace("/usr/bin/brimvale-rooms", os.path.join(bindir, "brimvale-rooms")))
        done = run(["systemd-analyze", "verify", "--man=no", local])
        if done.returncode != 0:
            problems.append(f"systemd-analyze verify:\n{done.stdout}{done.stderr}")
        # Exposure 0 to 100 (shown as 0.0 to 10.0): this unit is at 1.1; above 1.5 some of its
        # sandbox has gone.
        done = run(["systemd-analyze", "security", "--offline=yes", "--threshold=15", local])
        if done.returncode != 0:
            problems.append(f"systemd-analyze security: above 1.5:\n{done.stdout}{done.stderr}")
    else:
        print("skipped: systemd-analyze is not installed (scripts/setup installs it)")

if shutil.which("desktop-file-validate") and os.path.isfile(os.path.join(root, DESKTOP)):
    done = run(["desktop-file-validate", os.path.join(root, DESKTOP)])
    if done.returncode != 0 or done.stdout.strip():
        problems.append(f"desktop-file-validate:\n{done.stdout}{done.stderr}")
elif not shutil.which("desktop-file-validate"):
    print("skipped: desktop-file-validate is not installed (scripts/setup installs it)")

if problems:
    print(f"FAIL (the scratch folder is kept: {scratch})")
    for p in problems:
        print("  " + p)
    sys.exit(1)
shutil.rmtree(scratch)
print(f"ok: {debs[0]}, {len(depends)} dependencies")
