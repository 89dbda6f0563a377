#!/usr/bin/env python3
"""Runs one recipe of the README's "Trying it by hand" section as written.

run_recipe.py SOURCE BUILD NAME [VARIANT]: takes the sh block under the
heading that starts with NAME, runs it from SOURCE with bash (each line must
succeed) with BUILD_DIR=BUILD and its temporary folders in a folder of its own,
checks what it printed, and stops whatever stand-in it left running. VARIANT
runs the same lines with a few added, in another kind of root or another
order of steps (VARIANTS below).
"""
import glob
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile

# Lines up to the next answer's controller line.
ONE_ANSWER = r"(?:(?!Controller = ).*\n)*?"

# What each recipe's output must show, in this order.
EXPECTED = {
    "kavri": [
        r"zuvsim running\. Next:",  # the root script says what to run next
        r"kavri /stage",
        r"(?m)^Kavri version ",
        r"the controller holds a staging request",
        r"(?m)^Staged 1 components to ",
        r"Verification successful",
        r"(?m)^Registration successful",  # the mode setting registers and starts the service
        r"the kavri service runs in ",
        r"(?m)^Kavri Service is already running",
        r"(?m)^Kavri Service stopped successfully",
        r"(?m)^Service deregistration successful",
    ],
    "kavri-service": [
        r"zuvsim running\. Next:",
        r"the controller's task queue holds T1",
        r"(?m)^Registration successful",  # the mode setting registers and starts the service
        r"MessageID is ZuvQueuedUpdateRebootRequired in ",  # the service deployed the queued component
        r"(?m)^User Action Needed\.+: Reboot the system to activate the queued update\.",
        r"MessageID is ZuvQueuedUpdateCompleted in ",  # it saw the reboot
        r"(?m)^User Action Needed\.+: None",
        r"(?m)^Service deregistration successful",
    ],
    "kelvra": [
        r"kelvra /c1 add vd",
        r"(?m)^Status = Success\nDescription = Add VD Succeeded",
        r'"Status": "Success",(?s:.*)"TYPE": "RAID5",(?s:.*)"Name": "mine"',  # the JSON document, through the filter
        # each controller of the root answers
        r"Controller = 0\nStatus = Success\nController = 1\nStatus = Success\n"
        r"Controller = 2\nStatus = Success\nController = 3\nStatus = Success\n",
        # each drive show and the IR create succeed, within their own answers
        r"Controller = 2\nStatus = Success\nDescription = Show Drive Information Succeeded\.\n" + ONE_ANSWER + r"2:0 .*\n2:1 ",
        r"Controller = 3\nStatus = Success\nDescription = Show Drive Information Succeeded\.\n" + ONE_ANSWER + r"2:0 .*\n2:1 ",
        r"Controller = 3\nStatus = Success\nDescription = Add VD Operation Success",
        # what the recipe made is deleted again: the IR volume, then the RAID virtual drive
        r"Controller = 3\nStatus = Success\nDescription = VD Delete successful",
        r"Controller = 1\nStatus = Success\nDescription = Delete VD succeeded",
        r"no kelvra runs in ",  # nothing of the root is left running
    ],
}


# Variants: the recipe and its additions, each (anchor, side, lines, follows,
# pattern): the lines go just after or before the first line holding the
# anchor, and what they print, the pattern, must follow what the recipe's
# pattern `follows` matched (None: at the end; no pattern: nothing to show).
VARIANTS = {
    # The IR controller behind the legacy driver's control device.
    "legacy-ir": (
        "kelvra",
        [("-sim-root.sh start ", "after", 'bash scripts/kelvra-sim-root.sh legacy-ir "$root"\n',
          r"kelvra /c1 add vd", r"answers through its control device"),
         ('rm -rf "$root"', "before",
          "! grep -q 'inst=1\tinit=ok' \"$root/esxisim/journal.log\"\n"
          "grep -q 'inst=1\tcb=0x1b.*ioctl=0xc0484c14' \"$root/esxisim/journal.log\" && "
          "echo 'the IR requests went through the control device'\n",
          r"Controller = 1\nStatus = Success\nDescription = Delete VD succeeded",
          r"the IR requests went through the control device")],
    ),
    # A first status before the request is prepared starts the service: the
    # preparation keeps the state the tool page gives that service, the state
    # an automatic mode set later is judged by. What the page holds after it
    # is the service's: its next cycle writes the state the mode gives it.
    "status-first": (
        "kavri",
        [("kavri /version", "after", "kavri /status > /dev/null  # starts the service\n",
          r"(?m)^Kavri version ", r'(?m)^  ServiceState "Running" kept: the root\'s kavri service runs$')],
    ),
    # The request prepared twice in one root: the second baseline is made
    # anew, and the recipe goes on over it.
    "prepare-twice": (
        "kavri",
        [("demo-update.sh --prepare ", "after", 'bash scripts/demo-update.sh --prepare "$root"  # once more\n',
          r"the controller holds a staging request", r"the controller holds a staging request")],
    ),
}


def variant(block, name):
    """The recipe's lines with the variant's added, and its expected output."""
    recipe, additions = VARIANTS[name]
    lines = block.splitlines(keepends=True)
    expected = list(EXPECTED[recipe])
    for anchor, side, text, follows, pattern in additions:
        at = next(i for i, l in enumerate(lines) if anchor in l)
        lines.insert(at + 1 if side == "after" else at, text)
        if pattern is not None:
            expected.insert(len(expected) if follows is None else expected.index(follows) + 1, pattern)
    return "".join(lines), expected


def recipes(readme):
    text = open(readme, encoding="utf-8").read()
    section = text.split("\n## Trying it by hand\n", 1)[1].split("\n## ", 1)[0]
    found = {}
    for part in section.split("\n### ")[1:]:
        heading = part.split("\n", 1)[0]
        blocks = re.findall(r"```sh\n(.*?)```", part, re.S)
        if len(blocks) != 1:
            sys.exit(f"recipe {heading!r}: {len(blocks)} sh blocks, one expected")
        found[heading.split(":", 1)[0]] = blocks[0]
    return found


def print_log_problems(tmp, last=15):
    """Prints the last error and warning lines of each kavri log a root in
    TMP holds: what a failed command logged but did not say."""
    for log in sorted(glob.glob(os.path.join(tmp, "*", "opt", "kavri", "tmp", "*.log"))):
        with open(log, encoding="utf-8", errors="replace") as f:
            lines = [l.rstrip("\n") for l in f if l.startswith(("[ERROR]", "[WARN]"))]
        if lines:
            print(f"{os.path.relpath(log, tmp)}: its last errors and warnings")
            for line in lines[-last:]:
                print("  " + line)


def run(src, build, name, tmp, env_extra=None, expected_extra=(), variant_name=None):
    """Runs recipe NAME (or, with VARIANT_NAME, that variant of it) with its
    temporary folders in TMP (left empty on success); ENV_EXTRA is added to
    its environment, EXPECTED_EXTRA are patterns its output must also show,
    anywhere. Exits on a failure."""
    found = recipes(os.path.join(src, "README.md"))
    if set(found) != set(EXPECTED):
        sys.exit(f"README recipes {sorted(found)}, this test checks {sorted(EXPECTED)}")
    block, expected = found[name], EXPECTED[name]
    if variant_name:
        block, expected = variant(found[VARIANTS[variant_name][0]], variant_name)
        name = f"{name}-{variant_name}"
    env = {k: v for k, v in os.environ.items() if not k.startswith(("KAVRI_", "KELVRA_", "HOSTBIN_"))}
    env.update(TMPDIR=tmp, BUILD_DIR=build)
    env.update(env_extra or {})
    # A session of its own, so that what the recipe started can be ended with it.
    proc = subprocess.Popen(["bash", "-e", "-o", "pipefail", "-c", block], cwd=src, env=env,
                            stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True, start_new_session=True)
    try:
        try:
            out, _ = proc.communicate(timeout=240)
        except subprocess.TimeoutExpired:
            sys.exit(f"recipe {name} still running after 240 s")
        print(out)
        if proc.returncode != 0:
            print_log_problems(tmp)
            sys.exit(f"recipe {name} ended with {proc.returncode}")
        at = 0
        for pattern in expected:
            m = re.compile(pattern).search(out, at)
            if not m:
                sys.exit(f"recipe {name}: no {pattern!r} after offset {at} of its output")
            at = m.end()
        for pattern in expected_extra:
            if not re.search(pattern, out):
                sys.exit(f"recipe {name}: no {pattern!r} in its output")
        left = os.listdir(tmp)
        if left:
            sys.exit(f"recipe {name} left {left} behind")
    finally:
        # A recipe that failed half-way may leave zuvsim running in its root:
        # stopped first, so that it unmounts its nodes.
        for pid in glob.glob(os.path.join(tmp, "*", "zuvsim", "pid")):
            root = os.path.dirname(os.path.dirname(pid))
            try:
                subprocess.run(["bash", os.path.join(src, "scripts", "kavri-sim-root.sh"), "stop", root], timeout=60)
            except subprocess.TimeoutExpired:
                print(f"zuvsim in {root} did not stop", file=sys.stderr)
        try:
            os.killpg(proc.pid, signal.SIGKILL)
        except ProcessLookupError:
            pass
        proc.wait()


def main():
    src, build, name = sys.argv[1:4]
    variant_name = sys.argv[4] if len(sys.argv) > 4 else None
    tmp = tempfile.mkdtemp(prefix=f"readme-{name}{'-' + variant_name if variant_name else ''}.")
    try:
        run(src, build, name, tmp, variant_name=variant_name)
    finally:
        shutil.rmtree(tmp, ignore_errors=True)


if __name__ == "__main__":
    main()
