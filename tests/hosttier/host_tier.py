#!/usr/bin/env python3
"""kavri as a host runs it: in a root seen as / (scripts/kavri-sim-root.sh host).

host_tier.py SOURCE BUILD CASE, CASE one of
  recipe  the README's kavri recipe ("Trying it by hand") in a host-shaped root,
          and the staging folder the README names for a fresh one
  prepare the same with its request prepared twice in the root
  service the README's kavri-service recipe (the service's own update from the
          controller's task queue) in a host-shaped root
  update  the whole demo update (scripts/demo-update.sh) with the staging folder
          the tool gives itself, then /clearstaging
  paths   host paths through the path rules (kavri -set stagingdirectory=PATH,
          and /clearstaging of PATH named by the controller), each row in a
          host-shaped root and in a plain root: the verdicts must agree
  use     the staging rule where the folder is used: stage, deploy and
          /clearstaging of a plain folder, of a value accepted through a link
          that then leads to /etc, and of refused folders the controller names
          (below a folder anyone may change, or itself sticky and writable by
          all); a stage whose folder is replaced by a link or moved mid-stage
  layouts the staging layouts a real host has, in a host-shaped and in a plain
          root: the tool's own folders left writable by their group, -set below
          a folder others than root can change, -set of a folder others may
          write (sticky too) as the staging folder itself, each of the tool's
          fixed folders beside one of another name, one folder set again by
          another of its names (a bind mount, as a case-insensitive mount
          gives one), a folder inside it or holding it by that other name,
          paths with doubled or trailing slashes, a folder below one anyone
          may change where it is used
  lock    one service at a time, whatever holds its lock: with the service
          running, its pid file or its lock file removed, replaced, or a FIFO,
          a folder or a dangling link in its place, services started together
          are refused and the running one holds its files again; with none
          running, another user's process on the lock's name, a root process
          that is no service, an earlier release's service, a service in
          another network namespace or between taking its name and
          answering, and a FIFO, a folder or a dangling link at the lock
          file's name: exactly one runs or each is refused naming the holder;
          /start and -set mode=autodeploy say when the service refused to
          run; a lock file readable by others or by a group, with a second
          link or of another user is replaced, never changed, with no
          holder, another user's, a root process or an earlier release's
          service holding it; /start and -set mode=autodeploy say at once
          why a service that ended without running did not start (its
          runtime folder a file or of another user, a folder at its pid
          file's name, the service killed at its start), also with another
          user on the start report's former name and at its name, and say
          they cannot tell with a folder at the report's name; in a
          host-shaped and in a plain root side by side
  waits   the waits of a root run, each stopped: zuvrest.lock held by another process (and by
          one a taker handed it to), the first question to the host hanging and every
          channel node held, kavri /status saying what it waits for and ending at a stop while
          the holder holds, the next command answering; four kavri /status at once, none losing
          its audit records; in a host-shaped and in a plain root side by side
  files   every path a root run opens, makes, locks or trusts (the tool's
          folders, /etc/kavri, the runtime folder and the pid file, each log
          file, the REST lock and the run lock, the service's firewall
          output, the stores, the exported and imported settings, the
          engine's signing key and its folder, the controller's CA file),
          each in turn a symbolic link (to a file, to a folder), a hard link
          to another file, a FIFO, a folder, a file of another user, a file
          or folder others or its group may change, a lock file another user
          holds, a folder that was open while another user replaced a file
          in it, missing: the run works or says what it refused and why,
          never reports done what it did not, never waits on a FIFO, and
          leaves every file outside the tool as it was; and the tool's
          tree: each of its folders once open to others with what another
          user left in it (tightened, their entries removed, never followed,
          also while they exchange a folder for a link), /opt never changed,
          a root link at a tool folder, an older release's folder and its
          store file for -migratedb, the default staging folder in /tmp (also
          made again and again by another user); the folder the virtual DVD
          is mounted on, a mount inside the engine's log folder and inside the
          staging folder, a folder anyone may write named to /importkeys, and
          the offline deploy's folder

Where the namespaces the host command needs are missing, it prints the host
command's one line and fails; with KAVRI_HOST_TIER_OPTIONAL=1 it exits 77
instead (CTest: skipped). Everything runs in a temporary folder of its own,
and whatever it started is stopped, whatever the outcome.
"""
import glob
import json
import os
import re
import shutil
import signal
import stat
import subprocess
import sys
import tempfile
import threading

SKIPPED = 77
DEFAULT_STAGING = "/opt/kavri/tmp/stagingdirectory"
FORMER_STAGING = "/opt/qarnkavri/tmp/stagingdirectory"
MARKER = ".kavri_staging"


def fail(text):
    sys.exit(f"host tier: {text}")


class Tier:
    """The roots of one run, in a folder of its own, stopped and removed at the end."""

    def __init__(self, src, build):
        self.src, self.build = src, build
        self.sim = os.path.join(src, "scripts", "kavri-sim-root.sh")
        self.tmp = tempfile.mkdtemp(prefix="hosttier.")
        self.env = {k: v for k, v in os.environ.items()
                    if not k.startswith(("KAVRI_", "KELVRA_", "HOSTBIN_", "SIM_"))}
        self.env.update(TMPDIR=self.tmp, BUILD_DIR=build)
        self.roots = []

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        for root in self.roots:
            try:
                subprocess.run(["bash", self.sim, "stop", root], env=self.env, timeout=90,
                               stdout=subprocess.DEVNULL)
            except subprocess.TimeoutExpired:
                print(f"host tier: {root} did not stop", file=sys.stderr)
        with open("/proc/self/mountinfo") as f:
            left = [line.split()[4] for line in f if line.split()[4].startswith(self.tmp + "/")]
        shutil.rmtree(self.tmp, ignore_errors=True)
        if left and not exc[0]:
            fail(f"mounts left behind: {left}")

    def run(self, args, env=None, timeout=240):
        p = subprocess.run(args, cwd=self.tmp, env=env or self.env, stdout=subprocess.PIPE,
                           stderr=subprocess.STDOUT, text=True, timeout=timeout)
        return p.returncode, p.stdout

    def probe(self):
        """Exits unless a host-shaped run works here."""
        probe = os.path.join(self.tmp, "probe")
        os.mkdir(probe)
        rc, out = self.run(["bash", self.sim, "host", probe, "true"])
        shutil.rmtree(probe, ignore_errors=True)
        if rc == 0:
            return
        print(out.strip())
        if os.environ.get("KAVRI_HOST_TIER_OPTIONAL") == "1":
            print("host tier: skipped (KAVRI_HOST_TIER_OPTIONAL=1)")
            sys.exit(SKIPPED)
        fail("cannot run here (KAVRI_HOST_TIER_OPTIONAL=1 skips it where namespaces are missing)")

    def start(self, name, tier):
        root = os.path.join(self.tmp, name)
        env = dict(self.env, KAVRI_SIM_TIER=tier)
        self.roots.append(root)
        rc, out = self.run(["bash", self.sim, "start", root], env=env)
        if rc != 0:
            fail(f"kavri-sim-root.sh start {root} ({tier}) failed:\n{out}")
        return root

    def kavri(self, root, tier, *args, timeout=240):
        if tier == "host":
            return self.run(["bash", self.sim, "host", root, "kavri", *args], timeout=timeout)
        return self.run(["bash", "-c", 'eval "$(bash "$0" env "$1")"; shift 2; exec kavri "$@"', self.sim, root,
                         "kavri", *args], timeout=timeout)

    def ctl(self, root, *words):
        rc, out = self.run(["bash", self.sim, "ctl", root, " ".join(words)])
        if rc != 0:
            fail(f"zuvsim control {words[0]}: {out}")
        return out

    def tool_page(self, root):
        return json.loads(self.ctl(root, "redfish.svc.pagebody", "/redfish/v1/systems/1/qarnkavri"))

    def set_staging_on_controller(self, root, value):
        page = self.tool_page(root)
        page["StagingDirectory"] = value
        self.ctl(root, "redfish.svc.page", "/redfish/v1/systems/1/qarnkavri/",
                 json.dumps(page, separators=(",", ":")))


def each_kind(kinds, work):
    """Runs work(kind) for each kind in a thread of its own; fails with every error once all end."""
    errors = []

    def one(kind):
        try:
            work(kind)
        except BaseException as e:  # noqa: B036 - reported by the main thread
            errors.append(f"{kind}: {e}")

    threads = [threading.Thread(target=one, args=(k,)) for k in kinds]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    if errors:
        fail("; ".join(errors))


def in_order(name, out, patterns):
    at = 0
    for pattern in patterns:
        m = re.compile(pattern).search(out, at)
        if not m:
            fail(f"{name}: no {pattern!r} after offset {at} of its output")
        at = m.end()


def machine_untouched(paths, before):
    made = [p for p in paths if p not in before and os.path.lexists(p)]
    if made:
        fail(f"the machine itself gained {made}")


# ---- recipe -------------------------------------------------------------------------------

def readme_recipe(tier, name, variant=None):
    """README recipe NAME (or its VARIANT) in a host-shaped root, its stage
    into the tool's default staging folder where it stages."""
    sys.path.insert(0, os.path.join(tier.src, "tests", "readme"))
    import run_recipe
    os.mkdir(os.path.join(tier.tmp, "recipe"))
    staged = [] if name == "kavri-service" else [
        r"(?m)^Staged 1 components to \[" + re.escape(DEFAULT_STAGING) + r"\]"]
    run_recipe.run(tier.src, tier.build, name, os.path.join(tier.tmp, "recipe"), {"KAVRI_SIM_TIER": "host"},
                   staged, variant_name=variant)


def readme_fresh_staging(tier):
    """The staging folder the README names for a fresh host-shaped root is the one kavri /status
    shows there."""
    with open(os.path.join(tier.src, "README.md"), encoding="utf-8") as f:
        m = re.search(r"in a fresh root `([^`]+)`", re.sub(r"\s+", " ", f.read()))
    if not m:
        fail("the README names no staging folder of a fresh host-shaped root")
    root = tier.start("fresh", "host")
    rc, out = tier.kavri(root, "host", "/status")
    print(f"$ kavri /status (a fresh root)\n{out}(exit {rc})")
    shown = re.search(r"(?m)^Staging Directory\.+: (\S+)", out)
    if not shown or shown.group(1) != m.group(1):
        fail(f"a fresh host-shaped root stages in {shown and shown.group(1)}, the README says {m.group(1)}")


def case_recipe(tier):
    each_kind(["recipe", "fresh"],
              lambda kind: readme_recipe(tier, "kavri") if kind == "recipe" else readme_fresh_staging(tier))


def case_prepare(tier):
    readme_recipe(tier, "kavri", "prepare-twice")


def case_service(tier):
    readme_recipe(tier, "kavri-service")


# ---- update -------------------------------------------------------------------------------

def case_update(tier):
    # What this case alone names (the machine's own folders may change
    # under other tests).
    watched = [DEFAULT_STAGING + "/kavri-tier-file", FORMER_STAGING]
    before = {p for p in watched if os.path.lexists(p)}
    root = tier.start("update", "host")
    rc, out = tier.run(["bash", os.path.join(tier.src, "scripts", "demo-update.sh"), root])
    print(out)
    if rc != 0:
        fail(f"demo-update.sh ended with {rc}")
    in_order("the demo update", out, [
        r'StagingDirectory "' + re.escape(DEFAULT_STAGING) + '"',  # left as the tool made it
        r"\$ kavri /stage\n", r"(?m)^Staged 1 components to \[" + re.escape(DEFAULT_STAGING) + r"\]\n\(exit 0\)",
        r"RequestStatus Staged MessageID Success",
        r"\$ kavri /deploy\n", r"(?m)^Deployment successful\n", r"\(exit 0\)",
        r"RequestStatus InstalledPendingReboot",
        r"\$ kavri /verify\n", r"(?m)^Verification successful\n\(exit 0\)",
        r"RequestStatus Activated MessageID Success",
    ])
    staging = root + DEFAULT_STAGING
    if not os.path.isfile(os.path.join(staging, MARKER)):
        fail(f"{staging} is not marked as the tool's staging folder")
    if not os.path.isfile(os.path.join(staging, "good.rpm")):
        fail(f"the staged component is not in {staging}: {sorted(os.listdir(staging))}")
    with open(os.path.join(staging, "kavri-tier-file"), "w") as f:
        f.write("from the update\n")
    rc, out = tier.kavri(root, "host", "/clearstaging")
    print(f"$ kavri /clearstaging\n{out}(exit {rc})")
    if rc != 0 or not re.search(r"(?m)^Cleared Staging directory$", out):
        fail("/clearstaging did not clear the staging folder")
    if sorted(os.listdir(staging)) != [MARKER]:
        fail(f"{staging} holds {sorted(os.listdir(staging))} once cleared")
    machine_untouched(watched, before)


# ---- paths --------------------------------------------------------------------------------

# PATH, what kavri -set stagingdirectory=PATH answers on a host (True:
# accepted, False: refused, None: either, as long as both roots agree),
# and whether PATH named by the controller goes through /clearstaging:
# "cleared", "kept" (the folder, marked as the tool's own, is not emptied),
# "migrated" (the former release's value, moved to the default and cleared).
SYSTEM_FOLDERS = ["/", "/bin", "/boot", "/dev", "/etc", "/home", "/lib", "/lib32", "/lib64", "/libx32", "/media",
                  "/mnt", "/opt", "/proc", "/root", "/run", "/sbin", "/scratch", "/srv", "/sys", "/tmp", "/usr", "/var",
                  "/var/log", "/var/tmp", "/vmfs", "/vmfs/volumes"]
KEPT_WHEN_NAMED = {"/etc", "/opt", "/var", "/var/tmp", "/tmp", "/opt/kavri", "/opt/kavri/vital", "/opt/kavri/tmp",
                   "/etc/kavri-tier-stage"}
ROWS = [
    ("/opt/kavri/tmp/kavri-tier-stage", True, "cleared"),  # below the tool's temporary folder
    (DEFAULT_STAGING, True, "cleared"),  # the tool's default
    ("/tmp/stagingdirectory", True, None),  # the packaged page's value
    ("/var/tmp/kavri-tier-stage", True, None),
    ("/scratch/kavri-tier-stage", True, None),
    ("/vmfs/volumes/datastore1/kavri-tier-stage", True, None),
    (FORMER_STAGING, None, "migrated"),  # the former release's value
] + [(p, False, "kept" if p in KEPT_WHEN_NAMED else None) for p in SYSTEM_FOLDERS] + [
    # the tool's install and state folders
    ("/opt/kavri", False, "kept"),
    ("/opt/kavri/bin", False, None),
    ("/opt/kavri/data", False, None),
    ("/opt/kavri/vital", False, "kept"),
    ("/opt/kavri/config", False, None),
    ("/opt/kavri/tmp", False, "kept"),
    ("/opt/kavri/vital/kavri-tier-stage", None, None),
] + [  # inside system trees
    (d + "/kavri-tier-stage", False, "kept" if d + "/kavri-tier-stage" in KEPT_WHEN_NAMED else None)
     for d in ["/etc", "/usr", "/dev", "/proc", "/sys", "/run", "/bin", "/sbin", "/lib", "/lib64", "/boot"]] + [
    ("kavri-tier-stage", False, None),  # relative
    ("/opt/kavri/tmp/../vital", False, None),
    ("/var/tmp/kavri-tier-link", False, None),  # a link to a folder
    ("/var/tmp/kavri-tier-etc/kavri-tier-stage", False, None),  # through a link into /etc
    # through absolute links: to a system folder, to the tool's program folder,
    # to a folder below the tool's temporary folder
    ("/var/tmp/kavri-tier-abs-etc/kavri-tier-stage", False, None),
    ("/var/tmp/kavri-tier-abs-bin/kavri-tier-stage", False, None),
    ("/var/tmp/kavri-tier-abs-ok/kavri-tier-stage", True, "cleared"),
]

# Folders and links both roots hold before the rows run (the parents of the
# accepted rows, the links), by their host names.
FOLDERS = ["/opt/kavri/tmp", "/tmp", "/var/tmp/kavri-tier-target", "/scratch", "/vmfs/volumes/datastore1",
           "/opt/qarnkavri/tmp", "/opt/kavri/tmp/kavri-tier-ok"]
LINKS = {"/var/tmp/kavri-tier-link": "kavri-tier-target", "/var/tmp/kavri-tier-etc": "../../etc",
         "/var/tmp/kavri-tier-abs-etc": "/etc", "/var/tmp/kavri-tier-abs-bin": "/opt/kavri/bin",
         "/var/tmp/kavri-tier-abs-ok": "/opt/kavri/tmp/kavri-tier-ok"}


def on_disk(root, path):
    """Where PATH lies in ROOT, an absolute link of LINKS on its way followed as the host does."""
    for link, target in LINKS.items():
        if target.startswith("/") and path.startswith(link + "/"):
            path = target + path[len(link):]
    return root + path


def as_named(root, tier, path):
    """PATH as a user of that root names it: the plain root's folders carry its prefix."""
    return root + path if tier == "plain" and path.startswith("/") else path


def verdicts(tier, root, kind, out):
    def hostname(text):
        return text.replace(root, "") if kind == "plain" else text

    def say(rc, text):
        return f"exit {rc}: " + " | ".join(line for line in hostname(text).splitlines() if line.strip())

    for path in FOLDERS:
        os.makedirs(root + path, exist_ok=True)
    for link, target in LINKS.items():
        os.symlink(target, root + link)
    for path, _, clear in ROWS:
        rc, text = tier.kavri(root, kind, "-set", "stagingdirectory=" + as_named(root, kind, path))
        got = {"set": say(rc, text), "setOk": rc == 0 and "Set StagingDirectory: " + path in hostname(text)}
        if clear:
            # The folder as the tool makes its own (marked), with a file in it.
            folder = on_disk(root, DEFAULT_STAGING if clear == "migrated" else path)
            os.makedirs(folder, exist_ok=True)
            open(os.path.join(folder, MARKER), "a").close()
            with open(os.path.join(folder, "kavri-tier-file"), "w") as f:
                f.write("kept unless cleared\n")
            tier.set_staging_on_controller(root, as_named(root, kind, path))
            rc, text = tier.kavri(root, kind, "/clearstaging")
            got["clear"] = say(rc, text)
            got["emptied"] = not os.path.exists(os.path.join(folder, "kavri-tier-file"))
            got["named"] = hostname(tier.tool_page(root).get("StagingDirectory", ""))
            if os.path.exists(os.path.join(folder, "kavri-tier-file")):
                os.remove(os.path.join(folder, "kavri-tier-file"))
        out[path] = got


def case_paths(tier):
    watched = [p for p, _, _ in ROWS if p.startswith("/") and "kavri-tier" in p] + [
        FORMER_STAGING, "/opt/qarnkavri", "/var/tmp/kavri-tier-target", "/opt/kavri/tmp/kavri-tier-ok"]
    before = {p for p in watched if os.path.lexists(p)}
    roots = {"host": tier.start("host", "host"), "plain": tier.start("plain", "plain")}
    results = {"host": {}, "plain": {}}

    def one(kind):
        rc, out = tier.run(["bash", os.path.join(tier.src, "scripts", "demo-update.sh"), "--register",
                            roots[kind]])
        if rc != 0:
            raise RuntimeError(f"registration in the {kind} root failed:\n{out}")
        verdicts(tier, roots[kind], kind, results[kind])

    each_kind(results, one)

    wrong = []
    for path, accepted, clear in ROWS:
        host, plain = results["host"][path], results["plain"][path]
        print(f"{path}\n  host:  set {host['set']}" + (f"\n         clear {host['clear']}" if clear else ""))
        if host != plain:
            wrong.append(f"{path}: the roots disagree\n  host:  {host}\n  plain: {plain}")
        if accepted is not None and host["setOk"] != accepted:
            wrong.append(f"{path}: {'refused' if accepted else 'accepted'} on a host: {host['set']}")
        if clear == "cleared" and not (host["clear"].startswith("exit 0: Cleared Staging directory")
                                       and host["emptied"] and host["named"] == path):
            wrong.append(f"{path}: not cleared on a host: {host}")
        if clear == "kept" and (host["emptied"] or host["clear"].startswith("exit 0")):
            wrong.append(f"{path}: cleared on a host: {host}")
        if clear == "migrated" and not (host["clear"].startswith("exit 0: Cleared Staging directory")
                                        and host["emptied"] and host["named"] == DEFAULT_STAGING):
            wrong.append(f"{path}: not moved to {DEFAULT_STAGING} and cleared on a host: {host}")
    machine_untouched(watched, before)
    if wrong:
        fail(f"{len(wrong)} findings over {len(ROWS)} rows:\n" + "\n".join(wrong))


# ---- use ----------------------------------------------------------------------------------

def stop_services(root):
    """Stops the service the registration may have left running in a host-shaped ROOT: its
    cycle makes a missing staging folder again. The rows run without it."""
    real = os.path.realpath(root)

    def chrooted_kavri(pid):
        try:
            with open(f"/proc/{pid}/comm") as f:
                return os.readlink(f"/proc/{pid}/root") == real and f.read().strip() == "kavri"
        except OSError:
            return False

    services = [int(p) for p in os.listdir("/proc") if p.isdigit() and chrooted_kavri(p)]
    for pid in services:
        os.kill(pid, signal.SIGTERM)
    for _ in range(600):
        if not any(os.path.exists(f"/proc/{pid}") for pid in services):
            break
        threading.Event().wait(0.1)


def case_use(tier):
    """The staging rule where the folder is used: stage, deploy and /clearstaging of a plain
    folder, of a value accepted through a link that then leads to /etc, and of refused folders
    the controller names; and a stage whose folder is replaced or moved while the engine runs."""
    root = tier.start("use", "host")
    rc, out = tier.run(["bash", os.path.join(tier.src, "scripts", "demo-update.sh"), "--prepare", root])
    if rc != 0:
        fail(f"demo-update.sh --prepare ended with {rc}:\n{out}")
    stop_services(root)
    wrong = []

    def kavri(*args):
        rc, text = tier.kavri(root, "host", *args)
        print(f"$ kavri {' '.join(args)}\n{text}(exit {rc})")
        return rc, text

    def settings(**members):
        page = json.loads(tier.ctl(root, "redfish.svc.pagebody", "/redfish/v1/systems/1/qarnkavri/settings"))
        page.update(members)
        tier.ctl(root, "redfish.svc.page", "/redfish/v1/systems/1/qarnkavri/settings/",
                 json.dumps(page, separators=(",", ":")))
        return page

    def link(target):
        path = root + "/var/tmp/lnk"
        if os.path.lexists(path):
            os.remove(path)
        os.makedirs(root + "/var/tmp", exist_ok=True)
        os.symlink(target, path)

    def bait(folder):
        os.makedirs(root + folder, exist_ok=True)
        for name, text in ((MARKER, ""), ("bait.rpm", "bait")):
            with open(os.path.join(root + folder, name), "w") as f:
                f.write(text)

    def untouched(row):
        for folder in ("/etc/stage", "/etc/stg", "/opt/kavri/bin/stg"):
            if os.path.lexists(root + folder) and sorted(os.listdir(root + folder)) != sorted([MARKER, "bait.rpm"]):
                wrong.append(f"{row}: {folder} holds {sorted(os.listdir(root + folder))}")

    def expect(row, ok, rc, text, *lines):
        if (rc == 0) != ok:
            wrong.append(f"{row}: exit {rc}")
        for line in lines:
            if not re.search("(?m)^" + re.escape(line) + "$", text):
                wrong.append(f"{row}: no line {line!r}")
        untouched(row)

    swapped = "Staging directory /var/tmp/lnk/stage is refused as inside a system folder once its links are followed"

    def accepted_through_link():
        # Accepted by -set while the link leads below the tool's temporary folder.
        os.makedirs(root + "/opt/kavri/tmp/ok", exist_ok=True)
        link("/opt/kavri/tmp/ok")
        settings(RequestStatus="Pending")
        rc, text = kavri("-set", "stagingdirectory=/var/tmp/lnk/stage")
        if rc != 0 or "Set StagingDirectory: /var/tmp/lnk/stage" not in text:
            fail(f"-set of a folder through a link was refused:\n{text}")

    def by_its_path(row, folder):
        # The folder left kavri by its path, never by the descriptor kavri
        # holds it open by: the engine's arguments and input, the logs.
        descriptor = re.compile(r"/proc/[0-9]+/fd/[0-9]")
        runs = sorted(n for n in os.listdir(root + "/.vrell") if n.startswith("run-"))
        for name in runs:
            with open(os.path.join(root + "/.vrell", name)) as f:
                record = f.read()
            if descriptor.search(record):
                wrong.append(f"{row}: the engine was named a descriptor: {name}: {record}")
        if runs and f"REPORTDIR={folder}\"" not in record:
            wrong.append(f"{row}: the engine's reports were not sent to {folder}: {record}")
        for log in glob.glob(root + "/opt/kavri/tmp/kavri*.log"):
            with open(log, errors="replace") as f:
                if descriptor.search(f.read().replace("\n", "")):
                    wrong.append(f"{row}: {log} names a descriptor")

    # Stage.
    tier.set_staging_on_controller(root, DEFAULT_STAGING)
    rc, text = kavri("/stage")
    expect("stage, plain", True, rc, text, f"Staged 1 components to [{DEFAULT_STAGING}]")
    by_its_path("stage, plain", DEFAULT_STAGING)
    # A folder above it that anyone may change (not one the tool makes at
    # its fixed place, which it would tighten): refused, whose path the
    # engine would be handed.
    os.makedirs(root + "/var/tmp/open/stage", exist_ok=True)
    open(root + "/var/tmp/open/stage/" + MARKER, "a").close()
    os.chmod(root + "/var/tmp/open", 0o777)
    tier.set_staging_on_controller(root, "/var/tmp/open/stage")
    settings(RequestStatus="Pending")
    rc, text = kavri("/stage")
    expect("stage, a folder above writable by all", False, rc, text,
           "Staging directory /var/tmp/open/stage is refused as " + open_way("/var/tmp/open"),
           "Could not clear the staging directory. Staging failed")
    if os.stat(root + "/var/tmp/open").st_mode & 0o7777 != 0o777:
        wrong.append("stage, a folder above writable by all: the folder was changed")
    # The folder itself writable by all but sticky (as /tmp is): refused too,
    # the engine neither copied there nor run.
    os.makedirs(root + "/var/tmp/sticky", exist_ok=True)
    open(root + "/var/tmp/sticky/" + MARKER, "a").close()
    os.chmod(root + "/var/tmp/sticky", 0o1777)
    tier.set_staging_on_controller(root, "/var/tmp/sticky")
    settings(RequestStatus="Pending")
    runs = len([n for n in os.listdir(root + "/.vrell") if n.startswith("run-")])
    rc, text = kavri("/stage")
    expect("stage, the folder itself writable by all but sticky", False, rc, text,
           "Staging directory /var/tmp/sticky is refused as " + open_way("/var/tmp/sticky"),
           "Could not clear the staging directory. Staging failed")
    if (sorted(os.listdir(root + "/var/tmp/sticky")) != [MARKER] or
            len([n for n in os.listdir(root + "/.vrell") if n.startswith("run-")]) != runs or
            os.stat(root + "/var/tmp/sticky").st_mode & 0o7777 != 0o1777):
        wrong.append("stage, the folder itself writable by all but sticky: staged into, run from or changed")
    tier.set_staging_on_controller(root, DEFAULT_STAGING)
    accepted_through_link()
    link("/etc")
    rc, text = kavri("/stage")
    expect("stage, swapped", False, rc, text, swapped, "Could not clear the staging directory. Staging failed")
    if os.path.lexists(root + "/etc/stage"):
        wrong.append("stage, swapped: /etc/stage made")
    for named in ("/opt/kavri/bin/stg", "/etc/stg"):
        settings(RequestStatus="Pending")
        tier.set_staging_on_controller(root, named)
        rc, text = kavri("/stage")
        expect(f"stage, named {named}", False, rc, text,
               f"Staging directory {named} is refused as inside a system folder",
               "Could not clear the staging directory. Staging failed")
        if os.path.lexists(root + named):
            wrong.append(f"stage, named {named}: made")

    # Deploy of a request staged in an accepted folder.
    accepted_through_link()
    rc, text = kavri("/stage")
    if rc != 0:
        fail(f"the stage through the link failed:\n{text}")
    link("/etc")
    bait("/etc/stage")
    rc, text = kavri("/deploy")
    expect("deploy, swapped", False, rc, text, swapped + "; deploy failed")
    link("/opt/kavri/tmp/ok")
    settings(RequestStatus="Pending")
    rc, text = kavri("/stage")
    bait("/etc/stg")
    tier.set_staging_on_controller(root, "/etc/stg")
    rc, text = kavri("/deploy")
    expect("deploy, named /etc/stg", False, rc, text,
           "Staging directory /etc/stg is refused as inside a system folder; deploy failed")

    # Clear.
    settings(RequestStatus="Idle")
    tier.set_staging_on_controller(root, "/var/tmp/lnk/stage")
    link("/etc")
    rc, text = kavri("/clearstaging")
    expect("clear, swapped", False, rc, text, swapped, "Failed to clear staging directory")
    tier.set_staging_on_controller(root, "/etc/stg")
    rc, text = kavri("/clearstaging")
    expect("clear, named /etc/stg", False, rc, text, "Staging directory /etc/stg is refused as inside a system folder",
           "Failed to clear staging directory")

    # The folder replaced by a link to /etc, or moved away, while the engine takes its inventory.
    scenario_file = root + "/.vrell/scenario.json"
    with open(scenario_file) as f:
        scenario = json.load(f)
    scenario["stage"] = {"steps": [{}, {}], "stepDelayMs": 3000}
    with open(scenario_file, "w") as f:
        json.dump(scenario, f)
    staging = root + DEFAULT_STAGING
    # The tool made its default folder (the -set above removed it): marked.
    os.makedirs(staging, exist_ok=True)
    open(os.path.join(staging, MARKER), "a").close()
    for replaced in (True, False):
        row = "stage, folder " + ("replaced by a link to /etc" if replaced else "moved away") + " mid-stage"
        settings(RequestStatus="Pending")
        tier.set_staging_on_controller(root, DEFAULT_STAGING)
        shutil.rmtree(root + "/var/log/vrell", ignore_errors=True)
        stage = subprocess.Popen(["bash", tier.sim, "host", root, "kavri", "/stage"], cwd=tier.tmp, env=tier.env,
                                 stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
        reached = False
        for _ in range(1200):
            if stage.poll() is not None:
                break
            if any(n.startswith("VRELL_Execution_Details_") for n in
                   (os.listdir(root + "/var/log/vrell") if os.path.isdir(root + "/var/log/vrell") else [])):
                reached = True
                break
            threading.Event().wait(0.1)
        if reached:
            os.rename(staging, staging + ".away")
            if replaced:
                os.symlink("/etc", staging)
        text, _ = stage.communicate(timeout=240)
        print(f"$ kavri /stage ({row})\n{text}(exit {stage.returncode})")
        if not reached:
            wrong.append(f"{row}: the engine's inventory was not seen")
            continue
        expect(row, False, stage.returncode, text,
               f"Staging directory {DEFAULT_STAGING} " + ("is refused as a symbolic link" if replaced
                                                          else "does not exist"),
               "Staging directory changed during staging; Staging Failed")
        if "Staged 1 components" in text:
            wrong.append(f"{row}: answered Staged")
        if os.path.lexists(root + "/etc/good.rpm") or os.path.lexists(root + "/etc/x64"):
            wrong.append(f"{row}: the stage wrote into /etc")
        # What the stage wrote went into the folder it held; it stopped right
        # after the engine, which was named the folder by its path.
        if not os.path.isdir(staging + ".away/x64") or os.path.lexists(staging + ".away/good.rpm"):
            wrong.append(f"{row}: the stage did not stay in the folder it held, or went on after the engine")
        if not replaced and os.path.lexists(staging):
            wrong.append(f"{row}: the stored folder was made again: {sorted(os.listdir(staging))}")
        if os.path.islink(staging):
            os.remove(staging)
        elif os.path.lexists(staging):
            shutil.rmtree(staging)
        os.rename(staging + ".away", staging)
    by_its_path("every row", DEFAULT_STAGING)
    if wrong:
        fail(f"{len(wrong)} findings:\n" + "\n".join(wrong))


# ---- layouts ------------------------------------------------------------------------------

def open_way(folder):
    """The refusal of a folder others than root can change, as the tool words it."""
    return (f"changeable by others than root at {folder}; only root may be able to change {folder}: "
            "make it owned by root and not writable by group or others")


def layouts(tier, kind, root, wrong):
    """The rows of case_layouts in one root."""
    rc, out = tier.run(["bash", os.path.join(tier.src, "scripts", "demo-update.sh"), "--prepare", root])
    if rc != 0:
        raise RuntimeError(f"demo-update.sh --prepare in the {kind} root ended with {rc}:\n{out}")
    if kind == "host":
        stop_services(root)

    def hostname(text):
        return text.replace(root, "") if kind == "plain" else text

    def kavri(*args):
        rc, text = tier.kavri(root, kind, *args)
        print(f"[{kind}] $ kavri {' '.join(args)}\n{text}(exit {rc})")
        return rc, hostname(text)

    def settings(**members):
        page = json.loads(tier.ctl(root, "redfish.svc.pagebody", "/redfish/v1/systems/1/qarnkavri/settings"))
        page.update(members)
        tier.ctl(root, "redfish.svc.page", "/redfish/v1/systems/1/qarnkavri/settings/",
                 json.dumps(page, separators=(",", ":")))

    def mode(path):
        return os.stat(root + path).st_mode & 0o7777

    def logged(line):
        text = ""
        for log in sorted(glob.glob(root + "/opt/kavri/tmp/kavri_*.log")):
            with open(log, errors="replace") as f:
                text += f.read()
        flat = re.sub(r"[ \n]", "", text)
        return len(re.findall(r"\[INFO\]::[^\[]*::\[[^\]]*\]::" + re.escape(re.sub(r"[ \n]", "", line)), flat))

    def expect(row, ok, rc, text, *lines):
        if (rc == 0) != ok:
            wrong.append(f"{kind}: {row}: exit {rc}")
        for line in lines:
            if not re.search("(?m)^" + re.escape(line) + "$", text):
                wrong.append(f"{kind}: {row}: no line {line!r}")

    staging = root + DEFAULT_STAGING
    # The tool's own folders left writable by their group: each command that
    # holds the staging folder tightens them, logs it and goes on.
    for command, status, folder, answer in (
            ("/clearstaging", "Idle", DEFAULT_STAGING, "Cleared Staging directory"),
            ("/clearstaging", "Idle", "/opt/kavri/tmp", "Cleared Staging directory"),
            ("/clearstaging", "Idle", "/opt/kavri", "Cleared Staging directory"),
            ("/stage", "Pending", DEFAULT_STAGING, f"Staged 1 components to [{DEFAULT_STAGING}]"),
            ("/deploy", "Pending", "/opt/kavri/tmp", "Deployment successful")):
        row = f"{command} with {folder} at 0775"
        settings(RequestStatus=status)
        tier.set_staging_on_controller(root, as_named(root, kind, DEFAULT_STAGING))
        with open(os.path.join(staging, "kavri-tier-file"), "w") as f:
            f.write("left by an earlier run\n")
        with open(root + "/.vrell/installed.json", "w") as f:
            f.write("{}")
        tightened = (f"The tool's folder {folder} was changeable by others than root (mode 0775); "
                     "its mode is set to 0755")
        seen, before = logged(tightened), mode(folder)
        os.chmod(root + folder, 0o775)
        rc, text = kavri(command)
        after = mode(folder)
        os.chmod(root + folder, before)
        expect(row, True, rc, text, answer)
        if after != 0o755:
            wrong.append(f"{kind}: {row}: left at {after:04o}")
        if logged(tightened) != seen + 1:
            wrong.append(f"{kind}: {row}: no INFO line {tightened!r}")
        if os.path.exists(os.path.join(staging, "kavri-tier-file")):
            wrong.append(f"{kind}: {row}: the staging folder was not emptied")

    # /opt is the system's, no folder of the tool's: left writable by its
    # group, it refuses the run as any folder on the way does and keeps its
    # mode; the staging folder keeps what it holds.
    row = "/clearstaging with /opt at 0775"
    settings(RequestStatus="Idle")
    with open(os.path.join(staging, "kavri-tier-file"), "w") as f:
        f.write("left by an earlier run\n")
    before = mode("/opt")
    os.chmod(root + "/opt", 0o775)
    rc, text = kavri("/clearstaging")
    after = mode("/opt")
    os.chmod(root + "/opt", before)
    expect(row, False, rc, text, f"The tool's folder /opt/kavri/tmp is refused as {open_way('/opt')}; kavri does not "
           "run.")
    if after != 0o775:
        wrong.append(f"{kind}: {row}: /opt was changed to {after:04o}")
    if not os.path.exists(os.path.join(staging, "kavri-tier-file")):
        wrong.append(f"{kind}: {row}: the staging folder was emptied")

    # The engine's debug folder the stage removes, root's but left open, with another user's folder of many files
    # in it, which they exchange again and again for a link of theirs to a victim folder of files of the same names
    # while the stage removes it (an exchange in one step each time): the victim stays whole.
    row = "/stage removing /opt/kavri/tmp/vrell while another user exchanges a folder in it"
    settings(RequestStatus="Pending")
    tier.set_staging_on_controller(root, as_named(root, kind, DEFAULT_STAGING))
    vrell, swaps, victim = root + "/opt/kavri/tmp/vrell", root + SWAPS, root + VICTIM
    for p in (vrell, swaps, victim):
        clear_entry(p)
    for p in (vrell + "/sub", swaps, victim):
        os.makedirs(p)
    os.chmod(vrell, 0o777)
    for i in range(2000):
        open(f"{victim}/{i}", "w").close()
        open(f"{vrell}/sub/{i}", "w").close()
        os.chown(f"{vrell}/sub/{i}", NOBODY, NOBODY)
    # Absolute, as the run sees the root: the link leads there wherever it is moved.
    os.symlink(VICTIM if kind == "host" else victim, swaps + "/l")
    for p in (vrell + "/sub", swaps, swaps + "/l"):
        os.lchown(p, NOBODY, NOBODY)
    swap = subprocess.Popen(["/usr/bin/python3", "-c", EXCHANGE, vrell, swaps], stdout=subprocess.PIPE, text=True)
    try:
        if swap.stdout.readline().strip() != "ready":
            wrong.append(f"{kind}: {row}: the exchanger did not start")
        rc, text = kavri("/stage")
    finally:
        swap.kill()
        swap.wait()
    left = len(os.listdir(victim))
    if left != 2000:
        wrong.append(f"{kind}: {row}: {2000 - left} files of the victim folder outside the tool were removed")
    for p in (vrell, swaps, victim):
        clear_entry(p)

    # -set of a folder below one others than root can change: refused before
    # anything is made, with the refusal's own text; nothing is left.
    settings(RequestStatus="Idle")
    tier.set_staging_on_controller(root, as_named(root, kind, DEFAULT_STAGING))
    rows = [("/data-group", 0o775, None)]
    if os.geteuid() == 0:
        rows.append(("/data", 0o755, 1000))
    for folder, bits, owner in rows:
        row = f"-set below {folder}" + (f" of user {owner}" if owner else f" at {bits:04o}")
        os.makedirs(root + folder, exist_ok=True)
        os.chmod(root + folder, bits)
        if owner:
            os.chown(root + folder, owner, owner)
        rc, text = kavri("-set", "stagingdirectory=" + as_named(root, kind, folder + "/kstage"))
        expect(row, False, rc, text,
               "Failed to set StagingDirectory: Target directory is refused as " + open_way(folder))
        if os.path.lexists(root + folder + "/kstage"):
            wrong.append(f"{kind}: {row}: {folder}/kstage left behind")
        if mode(folder) != bits:
            wrong.append(f"{kind}: {row}: {folder} changed to {mode(folder):04o}")
        named = hostname(tier.tool_page(root).get("StagingDirectory", ""))
        if named != DEFAULT_STAGING:
            wrong.append(f"{kind}: {row}: the stored folder became {named}")

    # -set of a folder writable by others: a sticky one is accepted on the
    # way only, the staging folder itself is writable by root alone. The
    # tool's own folders at their fixed places (those above the default
    # staging folder as the rows above have them) are tightened to 0755 with
    # the INFO line, each beside a folder of another name at the same depth,
    # which is refused. Each row: the folder made so, its mode, the value
    # set, and the mode it ends with (None: refused, its mode kept).
    for folder, bits, value, ends in (
            ("/var/tmp/kavri/stagingdirectory", 0o1777, "/var/tmp/kavri/stagingdirectory", 0o755),
            ("/var/tmp/kstage-held", 0o1777, "/var/tmp/kstage-held", None),
            ("/var/tmp/kway", 0o1777, "/var/tmp/kway/kstage", 0o1777),
            (DEFAULT_STAGING, 0o775, DEFAULT_STAGING, 0o755),
            ("/opt/kavri/tmp/stagingdirectorx", 0o775, "/opt/kavri/tmp/stagingdirectorx", None),
            ("/tmp/stagingdirectory", 0o775, "/tmp/stagingdirectory", 0o755),
            ("/tmp/stagingdirectorx", 0o775, "/tmp/stagingdirectorx", None),
            ("/var/tmp/kavri", 0o775, "/var/tmp/kavri/kstage", 0o755),
            ("/var/tmp/kavrx", 0o775, "/var/tmp/kavrx/kstage", None),
            ("/var/tmp/kavri/stagingdirectory", 0o775, "/var/tmp/kavri/stagingdirectory", 0o755),
            ("/var/tmp/kavri/stagingdirectorx", 0o775, "/var/tmp/kavri/stagingdirectorx", None)):
        row = f"-set {value} with {folder} at {bits:04o}"
        tier.set_staging_on_controller(root, as_named(root, kind, "/var/tmp/kstage-before"))
        # What earlier rows staged there is cleared away.
        for name in os.listdir(root + value) if os.path.isdir(root + value) else []:
            if name != MARKER:
                clear_entry(os.path.join(root + value, name))
        os.makedirs(root + folder, exist_ok=True)
        before = mode(folder)
        os.chmod(root + folder, bits)
        tightened = (f"The tool's folder {folder} was changeable by others than root (mode {bits:04o}); "
                     f"its mode is set to {ends or 0:04o}")
        seen = logged(tightened)
        rc, text = kavri("-set", "stagingdirectory=" + as_named(root, kind, value))
        after = mode(folder)
        os.chmod(root + folder, before)
        named = hostname(tier.tool_page(root).get("StagingDirectory", ""))
        if ends is None:
            expect(row, False, rc, text,
                   "Failed to set StagingDirectory: Target directory is refused as " + open_way(folder))
            if after != bits or named != "/var/tmp/kstage-before":
                wrong.append(f"{kind}: {row}: {folder} at {after:04o}, the stored folder {named}")
            continue
        expect(row, True, rc, text, f"Set StagingDirectory: {value}")
        if after != ends or named != value:
            wrong.append(f"{kind}: {row}: {folder} at {after:04o}, the stored folder {named}")
        if logged(tightened) != seen + (ends != bits):
            wrong.append(f"{kind}: {row}: {logged(tightened) - seen} INFO lines {tightened!r}")
        if not os.path.isfile(root + value + "/" + MARKER):
            wrong.append(f"{kind}: {row}: {value} not made the tool's")

    # One folder by two names, as a case-insensitive mount gives it one in
    # each letter case (here a bind mount in the run's own namespace): set
    # again by its other name it is the same folder, reported as set, and
    # nothing of it is moved or removed, also with a baseline staged in it.
    folder, other = "/tmp/stagingdirectory", "/tmp/StagingDirectory"
    os.makedirs(root + other, exist_ok=True)

    def bound(*args):
        """kavri ARGS with the folder bound at its other name, in the run's own namespace."""
        source, target = as_named(root, kind, folder), as_named(root, kind, other)
        mount = '/bin/mount --bind "$1" "$2" && shift 2 && '
        if kind == "host":
            cmd = ["bash", tier.sim, "host", root, "bash", "-c", mount + 'exec kavri "$@"', "-", source, target]
        else:
            ns = [] if os.geteuid() == 0 else ["--user", "--map-root-user"]
            cmd = ["unshare", *ns, "--mount", "--propagation", "private", "bash", "-c",
                   mount + 'eval "$(bash "$0" env "$1")" && shift && exec kavri "$@"', tier.sim, source, target,
                   root]
        rc, text = tier.run(cmd + list(args))
        return rc, hostname(text)

    for status, files in (("Pending", []), ("Staged", ["good.rpm"])):
        row = f"-set {other} with {folder} current, {status}"
        # The folder as the tool makes its own.
        os.makedirs(root + folder, exist_ok=True)
        open(os.path.join(root + folder, MARKER), "a").close()
        tier.set_staging_on_controller(root, as_named(root, kind, folder))
        for name in files:
            with open(os.path.join(root + folder, name), "w") as f:
                f.write("staged\n")
        settings(RequestStatus=status)
        target = as_named(root, kind, other)
        rc, text = bound("-set", "stagingdirectory=" + target)
        print(f"[{kind}] $ kavri -set stagingdirectory={target} ({folder} bound there)\n{text}(exit {rc})")
        expect(row, True, rc, text, f"Set StagingDirectory: {other}")
        kept = sorted(os.listdir(root + folder)) if os.path.isdir(root + folder) else None
        if kept != sorted([MARKER] + files):
            wrong.append(f"{kind}: {row}: {folder} holds {kept}")
        named = hostname(tier.tool_page(root).get("StagingDirectory", ""))
        if named != folder:
            wrong.append(f"{kind}: {row}: the stored folder became {named}")
    # A folder inside the current one by its other name, or one holding the
    # current one by it, is nested: refused, and nothing made, moved or removed.
    settings(RequestStatus="Pending")

    def listing():
        return sorted(os.listdir(root + folder)) if os.path.isdir(root + folder) else None

    for current, value in ((folder, other + "/inner"), (folder + "/inner", other)):
        row = f"-set {value} with {current} current ({folder} bound at {other})"
        os.makedirs(root + current, exist_ok=True)
        open(os.path.join(root + current, MARKER), "a").close()
        tier.set_staging_on_controller(root, as_named(root, kind, current))
        before = listing()
        rc, text = bound("-set", "stagingdirectory=" + as_named(root, kind, value))
        print(f"[{kind}] $ kavri -set stagingdirectory={value} ({folder} bound at {other})\n{text}(exit {rc})")
        expect(row, False, rc, text,
               "Failed to set StagingDirectory: Target directory and current staging directory cannot be nested")
        if listing() != before or not os.path.isfile(root + current + "/" + MARKER):
            wrong.append(f"{kind}: {row}: {folder} holds {listing()}, not {before}")
        named = hostname(tier.tool_page(root).get("StagingDirectory", ""))
        if named != current:
            wrong.append(f"{kind}: {row}: the stored folder became {named}")
        shutil.rmtree(root + folder + "/inner", ignore_errors=True)
    os.rmdir(root + other)
    settings(RequestStatus="Idle")

    # A path with doubled or trailing slashes is the folder it names.
    os.makedirs(root + "/var/tmp", exist_ok=True)
    previous = None
    for given, folder in (("//var//tmp//kstage//", "/var/tmp/kstage"), ("/var/tmp/kstage2/", "/var/tmp/kstage2")):
        row = f"-set {given}"
        rc, text = kavri("-set", "stagingdirectory=" + as_named(root, kind, given))
        expect(row, True, rc, text, f"Set StagingDirectory: {folder}")
        if not os.path.isfile(root + folder + "/" + MARKER):
            wrong.append(f"{kind}: {row}: {folder} not made as the tool's")
        named = hostname(tier.tool_page(root).get("StagingDirectory", ""))
        if named != folder:
            wrong.append(f"{kind}: {row}: stored as {named!r}")
        if previous and os.path.lexists(root + previous):
            wrong.append(f"{kind}: {row}: the previous folder {previous} left")
        previous = folder

    # Any other folder others than root can change is refused where it is used.
    os.makedirs(root + "/var/tmp/kopen/stage", exist_ok=True)
    for name, text in ((MARKER, ""), ("bait.rpm", "bait")):
        with open(root + "/var/tmp/kopen/stage/" + name, "w") as f:
            f.write(text)
    os.chmod(root + "/var/tmp/kopen", 0o777)
    tier.set_staging_on_controller(root, as_named(root, kind, "/var/tmp/kopen/stage"))
    rc, text = kavri("/clearstaging")
    expect("/clearstaging below a folder anyone may change", False, rc, text,
           "Staging directory /var/tmp/kopen/stage is refused as " + open_way("/var/tmp/kopen"),
           "Failed to clear staging directory")
    if not os.path.isfile(root + "/var/tmp/kopen/stage/bait.rpm") or mode("/var/tmp/kopen") != 0o777:
        wrong.append(f"{kind}: /clearstaging below a folder anyone may change: the folder was changed")


def case_layouts(tier):
    """The staging layouts a real host has, in a host-shaped and in a plain root: verdict,
    text and what is left on disk of each."""
    roots = {"host": tier.start("layouts-host", "host"), "plain": tier.start("layouts-plain", "plain")}
    wrong = []
    each_kind(roots, lambda kind: layouts(tier, kind, roots[kind], wrong))
    if wrong:
        fail(f"{len(wrong)} findings:\n" + "\n".join(wrong))


# ---- lock ---------------------------------------------------------------------------------

LOCK_FILE = "/var/run/vmware/daemon-kavri-kavri.lock"
PID_FILE = "/var/run/vmware/daemon-kavri-kavri.pid"
ANOTHER = "Another Instance of Kavri service is running already."
REWRITTEN = "The pid file was removed or replaced"
NOT_OURS = ("The service's instance lock {lock} is held by process {pid} of user {uid}, not by a service of this "
            "tool; end that process, then start the service again; the service does not start.")
ACCEPTED = "Kavri Service accepted the start request successfully Check the service status after some time"
NOBODY = 65534

# The holders a row starts, each printing "ready" once it holds what it holds.
HOLD_NAME = """
import socket, sys, time
s = socket.socket(socket.AF_UNIX)
s.bind("\\0" + sys.argv[1])
if sys.argv[2] == "listen":
    s.listen(4)
print("ready", flush=True)
time.sleep(3600)
"""
# Another user's listener on a socket file (planted while its folder was open to others): bound
# where the test's own folders let only root pass, listening as that user.
HOLD_SOCKET = """
import os, socket, sys, time
s = socket.socket(socket.AF_UNIX)
s.bind(sys.argv[1])
os.chown(sys.argv[1], int(sys.argv[2]), int(sys.argv[2]))
os.setgid(int(sys.argv[2]))
os.setuid(int(sys.argv[2]))
s.listen(4)
print("ready", flush=True)
time.sleep(3600)
"""
HOLD_FILE = """
import fcntl, os, sys, time
fd = os.open(sys.argv[1], os.O_RDWR | os.O_CREAT | os.O_NOFOLLOW, 0o600)
fcntl.flock(fd, fcntl.LOCK_EX)
if len(sys.argv) > 2:
    # As an earlier release's service shows itself: a program named kavri run with /svc.
    os.set_inheritable(fd, True)
    os.execv("/bin/bash", ["kavri", sys.argv[2]])
print("ready", flush=True)
time.sleep(3600)
"""

# A holder of the lock file opened read-only as root: then, with a user, as that user (a
# descriptor kept from when the file could be read), or as an earlier release's service.
HOLD_READ = """
import fcntl, os, sys, time
fd = os.open(sys.argv[1], os.O_RDONLY | os.O_NOFOLLOW)
if len(sys.argv) > 2 and sys.argv[2]:
    os.setgid(int(sys.argv[2]))
    os.setuid(int(sys.argv[2]))
fcntl.flock(fd, fcntl.LOCK_EX)
if len(sys.argv) > 3:
    os.set_inheritable(fd, True)
    os.execv("/bin/bash", ["kavri", sys.argv[3]])
print("ready", flush=True)
time.sleep(3600)
"""


def clear_entry(path):
    if os.path.isdir(path) and not os.path.islink(path):
        shutil.rmtree(path)
    elif os.path.lexists(path):
        os.remove(path)


def entry_kind(path):
    if os.path.islink(path):
        return "link"
    if os.path.isdir(path):
        return "folder"
    if os.path.exists(path):
        return "fifo" if stat.S_ISFIFO(os.lstat(path).st_mode) else "file"
    return None


def flock_holders(path):
    """The pids /proc/locks names for a lock on the file at PATH."""
    try:
        inode = os.lstat(path).st_ino
    except OSError:
        return set()
    with open("/proc/locks") as f:
        return {int(w[4]) for w in (line.split() for line in f)
                if len(w) > 5 and w[1] == "FLOCK" and w[5].endswith(f":{inode}")}


def case_lock(tier):
    """One table in a host-shaped and in a plain root, side by side: what holds the service's
    lock (nothing; another user's process on its name, listening or not; a root process that
    is no service, on its name or on its file; an earlier release's service on its file; a
    service in another network namespace; a service between taking its name and answering;
    a FIFO, a folder or a dangling link at the lock file's name; with a service running, its
    pid file removed and the lock file removed, replaced, or a FIFO, a folder or a dangling
    link put in its place) and what services started together then do and say: exactly one
    runs, or each is refused naming the holder, none fighting over the pid file. The start
    command and -set mode=autodeploy say when the service they started refused to run."""
    each_kind(("host", "plain"), lambda kind: lock_rows(tier, kind))


def lock_rows(tier, kind):
    root = tier.start("lock-" + kind, kind)
    pid_file, lock_file = root + PID_FILE, root + LOCK_FILE
    st = os.stat(root)
    name = "kavri.service.instance.%x.%x" % (st.st_dev, st.st_ino)
    # How the root's programs name a path of the root.
    inside = (lambda path: path) if kind == "host" else (lambda path: root + path)
    as_root = os.geteuid() == 0
    started, holders = [], []

    def pid_text():
        try:
            with open(pid_file) as f:
                return f.read().strip()
        except OSError:
            return ""

    # A service's poll cycle, which rewrites its files, may take minutes on a
    # loaded machine: each wait is for a condition, five minutes at most.
    def wait_for(condition, what, tries=3000):
        for _ in range(tries):
            if condition():
                return
            threading.Event().wait(0.1)
        fail(f"{kind}: {what}")

    def log():
        text = ""
        for path in glob.glob(root + "/opt/kavri/tmp/kavriservice_*.log"):
            with open(path, errors="replace") as f:
                text += f.read()
        # The logger wraps long lines, dropping a blank at the break: blanks do not count.
        return "".join(text.split())

    def kavri_args(*cmd, netns=False):
        if kind == "host":
            args = ["bash", tier.sim, "host", root, *cmd]
        else:
            args = ["bash", "-c", 'eval "$(bash "$0" env "$1")"; shift; exec "$@"', tier.sim, root, *cmd]
        return ["unshare", "-n", *args] if netns else args

    def start_services(count, env=(), netns=False):
        """`count` services started at once, their pid files written a second late."""
        services = []
        for _ in range(count):
            out = os.path.join(tier.tmp, f"{kind}-service{len(started)}.out")
            cmd = ["env", "KAVRI_TEST_PID_WRITE_DELAY_MS=1000", *env, "kavri", "/svc"]
            with open(out, "w") as console:
                p = subprocess.Popen(kavri_args(*cmd, netns=netns), cwd=tier.tmp, env=tier.env, stdout=console,
                                     stderr=subprocess.STDOUT)
            p.out = out
            started.append(p)
            services.append(p)
        return services

    def console(p):
        with open(p.out, errors="replace") as f:
            return f.read()

    def stop(p, what):
        p.send_signal(signal.SIGTERM)
        try:
            rc = p.wait(timeout=300)
        except subprocess.TimeoutExpired:
            fail(f"{kind}: {what}: the service did not stop")
        if rc != 0 or os.path.lexists(pid_file):
            fail(f"{kind}: {what}: the service ended with {rc}, its pid file left: {os.path.lexists(pid_file)}")

    def verdict(services, what, refusal=None, beside=None):
        """With `refusal`, every one of `services` is refused with it; else exactly one runs,
        and it is returned. The pid file then names the service `beside` (a pid) or the one
        that runs, and nothing when neither is."""
        expected = len(services) - (0 if refusal else 1)

        def ended():
            return [p for p in services if p.poll() is not None]

        for _ in range(3000):
            if len(ended()) >= expected:
                break
            threading.Event().wait(0.1)
        else:
            fail(f"{kind}: {what}: more than one service runs\n" +
                 "".join(f"--- {p.pid} (exit {p.poll()}):\n{console(p)[-2000:]}\n" for p in services))
        said = (refusal or ANOTHER) + "\n"
        for p in ended():
            if p.returncode != 1 or console(p) != said:
                fail(f"{kind}: {what}: a service was not refused with {said!r} (exit {p.returncode}):\n{console(p)}")
        left = [p for p in services if p.poll() is None]
        if not refusal and not beside and not left:
            fail(f"{kind}: {what}: every service was refused, none runs")
        survivor = beside or (left[0].pid if left else None)
        if survivor:
            wait_for(lambda: pid_text() == str(survivor), f"{what}: the pid file names {pid_text()!r}, not {survivor}")
        elif os.path.lexists(pid_file):
            fail(f"{kind}: {what}: a refused service left a pid file")
        print(f"{kind}: {what}: {len(ended())} refused" + (f", {survivor} runs" if survivor else ""))
        return left[0] if left else None

    def hold(script, *args, user=None):
        cmd = [sys.executable, "-c", script, *args]
        if user is not None:
            # The machine's interpreter: the test's own may lie where that user cannot read.
            cmd = ["setpriv", f"--reuid={user}", f"--regid={user}", "--clear-groups", "/usr/bin/python3", "-c",
                   script, *args]
        p = subprocess.Popen(cmd, stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                             text=True)
        holders.append(p)
        line = p.stdout.readline()
        if line.strip() != "ready":
            fail(f"{kind}: the holder {cmd[:6]} did not start: {line}{p.stdout.read()}")
        return p

    def let_go(p):
        p.kill()
        p.wait()

    def page_state():
        return tier.tool_page(root).get("ServiceState")

    def set_page(**members):
        page = tier.tool_page(root)
        page.update(members)
        tier.ctl(root, "redfish.svc.page", "/redfish/v1/systems/1/qarnkavri/",
                 json.dumps(page, separators=(",", ":")))

    def rewrites():
        return log().count("".join(REWRITTEN.split()))

    try:
        # A running service, started as the host starts it.
        rc, out = tier.kavri(root, kind, "-set", "mode=autodeploy")
        print(f"$ kavri -set mode=autodeploy\n{out}(exit {rc})")
        if rc != 0:
            fail(f"{kind}: -set mode=autodeploy ended with {rc}")
        wait_for(lambda: pid_text().isdigit(), "the service wrote no pid file")
        first = int(pid_text())
        with open("/proc/net/unix") as f:
            if f" @{name}\n" not in f.read():
                fail(f"{kind}: the service holds no name {name}")
        wait_for(lambda: first in flock_holders(lock_file), "the service holds no lock file")
        # Its pid file removed: a second service is refused, the first names itself again.
        os.remove(pid_file)
        try:
            rc, out = tier.kavri(root, kind, "/svc")
        except subprocess.TimeoutExpired:
            fail(f"{kind}: a second service runs beside the first")
        print(f"$ kavri /svc\n{out}(exit {rc})")
        if rc != 1 or out != ANOTHER + "\n":
            fail(f"{kind}: the second service was not refused")
        wait_for(lambda: pid_text() == str(first), f"the pid file names {pid_text()!r}, not the service {first}")
        # Its line follows the write: counted before the rows below count theirs.
        wait_for(lambda: rewrites() > 0, "the service did not say that it named itself again")

        # Its lock file removed, replaced or something else put in its place: services
        # started together are all refused by its name; a regular file put back is held again.
        def replace_lock():
            with open(lock_file + ".new", "w"):
                pass
            os.rename(lock_file + ".new", lock_file)

        for what, change, left in (
                ("a FIFO at the lock file's name", lambda: os.mkfifo(lock_file, 0o600), "fifo"),
                ("a folder at the lock file's name", lambda: os.mkdir(lock_file, 0o700), "folder"),
                ("a dangling link at the lock file's name", lambda: os.symlink("/nowhere/lock", lock_file), "link"),
                ("lock file removed", lambda: None, "file"),
                ("lock file replaced", replace_lock, "file")):
            what += " under a running service"
            before = rewrites()
            clear_entry(lock_file)
            change()
            verdict(start_services(3), what, ANOTHER, beside=first)
            if rewrites() != before or pid_text() != str(first):
                fail(f"{kind}: {what}: the pid file was fought over ({rewrites() - before} rewrites)")
            if left == "file":
                wait_for(lambda: first in flock_holders(lock_file), f"{what}: the service holds it not again")
            if entry_kind(lock_file) != left:
                fail(f"{kind}: {what}: the lock file's name holds {entry_kind(lock_file)}")
            if left == "link" and os.path.lexists(root + "/nowhere"):
                fail(f"{kind}: {what}: the link was followed")
        rc, out = tier.kavri(root, kind, "-set", "mode=onDemand")
        print(f"$ kavri -set mode=onDemand\n{out}(exit {rc})")
        wait_for(lambda: not os.path.lexists(pid_file), "the host's stop did not reach the service")

        # A start the lock refuses: the start command and the mode setting say so, and the
        # service state on the controller says that the service does not run.
        holder = hold(HOLD_FILE, lock_file)
        refusal = NOT_OURS.format(lock=LOCK_FILE, pid=holder.pid, uid=0)
        for args in (("-set", "mode=autodeploy"), ("/start",)):
            # The refused mode change leaves the mode as it was: /start in an automatic one.
            set_page(ServiceState="Running", **({} if args[0] == "-set" else {"Mode": "autodeploy"}))
            rc, out = tier.kavri(root, kind, *args)
            print(f"$ kavri {' '.join(args)}\n{out}(exit {rc})")
            if rc == 0 or ACCEPTED in out or f"Failed to start Kavri Service\nKavri Service did not start: {refusal}\n" not in out:
                fail(f"{kind}: kavri {' '.join(args)} did not say that the service refused to run")
            if page_state() == "Running":
                fail(f"{kind}: kavri {' '.join(args)} left the service state Running")
        let_go(holder)

        # What holds the lock when none runs: each row's holder (a process, or a service that
        # runs or is held at its gate), then three services started together.
        gate = root + "/lockgate"
        with open(root + "/svc", "w") as f:
            f.write("echo ready\nread -r _\n")

        def nothing():
            return None, None

        def holding(*args, **kw):
            return lambda: (hold(*args, **kw), None)

        def entry(make):
            def made():
                make()
                return None, None
            return made

        def in_other_namespace():
            service = start_services(1, netns=True)[0]
            wait_for(lambda: pid_text() == str(service.pid), "the service in another network namespace did not run")
            return None, service

        def at_its_gate():
            os.mkdir(gate)
            with open(gate + "/armed", "w"):
                pass
            service = start_services(1, env=[f"KAVRI_TEST_LOCK_ANSWER_GATE={inside('/lockgate')}"])[0]
            wait_for(lambda: os.path.exists(gate + "/reached"), "the service did not reach its gate")
            return None, service

        not_obeyed = "is held by process {pid} of user 65534, not by a service of this tool; it is not obeyed"

        def name_alone(why):
            return f"cannot be held ({why}); one service at a time rests on its name {name} alone"

        # what; the holder; the refusal of every service started (None: one of them runs); what
        # the log then says ({pid}: the holder's); what stands at the lock file's name after.
        rows = [
            ("no holder", nothing, None, None, None),
            ("another user listening on the lock's name", holding(HOLD_NAME, name, "listen", user=NOBODY), None,
             not_obeyed, None),
            ("another user's socket bound to the lock's name", holding(HOLD_NAME, name, "bind", user=NOBODY), None,
             not_obeyed, None),
            ("a root process that is no service listening on the lock's name", holding(HOLD_NAME, name, "listen"),
             NOT_OURS.replace("{lock}", name), None, None),
            ("an earlier release's service holding the lock file", holding(HOLD_FILE, lock_file, root + "/svc"),
             ANOTHER, None, "file"),
            ("a service in another network namespace", in_other_namespace, ANOTHER, None, "file"),
            ("a service between taking its name and answering", at_its_gate, ANOTHER, None, "file"),
            ("a FIFO at the lock file's name", entry(lambda: os.mkfifo(lock_file, 0o600)), None,
             name_alone("a FIFO stands there"), "fifo"),
            ("a folder at the lock file's name", entry(lambda: os.mkdir(lock_file, 0o700)), None,
             name_alone("a folder stands there"), "folder"),
            ("a dangling link at the lock file's name", entry(lambda: os.symlink("/nowhere/lock", lock_file)), None,
             name_alone("a link stands there"), "link"),
        ]
        for what, setup, refusal, warning, left in rows:
            if not as_root and ("another user" in what or "network" in what):
                print(f"{kind}: {what}: skipped (needs root)")
                continue
            clear_entry(lock_file)
            before, told = rewrites(), len(log())
            holder, service = setup()
            pid = holder.pid if holder else 0
            # A service at its gate has written no pid file yet.
            beside = service.pid if service and pid_text() else None
            survivor = verdict(start_services(3), what, refusal and refusal.format(pid=pid, uid=0), beside)
            if warning and "".join(warning.format(pid=pid).split()) not in log()[told:]:
                fail(f"{kind}: {what}: the log does not say {warning.format(pid=pid)!r}")
            if os.path.exists(gate + "/reached"):
                os.remove(gate + "/reached")
                wait_for(lambda: pid_text() == str(service.pid), f"{what}: the service let through did not run")
                os.rmdir(gate)
            for running in (survivor, service):
                if running:
                    stop(running, what)
            if holder:
                let_go(holder)
            if rewrites() != before:
                fail(f"{kind}: {what}: the pid file was fought over ({rewrites() - before} rewrites)")
            if left and entry_kind(lock_file) != left:
                fail(f"{kind}: {what}: the lock file's name holds {entry_kind(lock_file)}, not a {left}")
            if os.path.lexists(root + "/nowhere"):
                fail(f"{kind}: {what}: the dangling link was followed")
        clear_entry(lock_file)

        # A lock file no service of this tool made (readable by others or by a group, with
        # a second link, another user's) is never changed: a new one takes its name, so that
        # another user's read-only flock on the old one holds nothing the service heeds; a
        # root process that is no service refuses the start, an earlier release's service
        # keeps it out, the file left as it is.
        precious = root + "/precious"
        files = (("at 0644", 0o644, 0, 0, False), ("at 0640 of another user's group", 0o640, 0, NOBODY, False),
                 ("at 0600 with two links", 0o600, 0, 0, True), ("owned by another user", 0o600, NOBODY, NOBODY, False))
        lock_holders = (("no holder", None), ("another user's read-only flock", "user"),
                        ("a root process that is no service", "root"), ("an earlier release's service", "service"))
        for fname, mode, uid, gid, linked in files:
            for hname, who in lock_holders:
                what = f"the lock file {fname}, {hname}"
                if not as_root and (uid or gid or who == "user"):
                    print(f"{kind}: {what}: skipped (needs root)")
                    continue
                clear_entry(lock_file)
                clear_entry(precious)
                with open(lock_file, "w") as f:
                    f.write("precious\n")
                os.chown(lock_file, uid, gid)
                os.chmod(lock_file, mode)
                if linked:
                    os.link(lock_file, precious)
                keep = os.open(lock_file, os.O_RDONLY | os.O_NOFOLLOW)
                before = os.fstat(keep)
                holder = None
                if who:
                    holder = hold(HOLD_READ, lock_file, *{"user": [str(NOBODY)], "root": [],
                                                          "service": ["", root + "/svc"]}[who])
                refusal = {"root": NOT_OURS.format(lock=LOCK_FILE, pid=holder.pid if holder else 0, uid=0),
                           "service": ANOTHER}.get(who)
                survivor = verdict(start_services(1), what, refusal)
                now = os.lstat(lock_file)
                if survivor:
                    if (now.st_ino == before.st_ino or stat.S_IMODE(now.st_mode) != 0o600 or now.st_uid != 0
                            or now.st_nlink != 1):
                        fail(f"{kind}: {what}: the lock file's name holds {now}")
                    wait_for(lambda: survivor.pid in flock_holders(lock_file), f"{what}: the new file is not held")
                    stop(survivor, what)
                elif now.st_ino != before.st_ino:
                    fail(f"{kind}: {what}: the lock file was replaced under its holder")
                after = os.fstat(keep)
                if ((after.st_mode, after.st_uid, after.st_gid) != (before.st_mode, before.st_uid, before.st_gid)
                        or os.pread(keep, 64, 0) != b"precious\n"):
                    fail(f"{kind}: {what}: the old file was changed: {after}")
                if linked and os.lstat(precious).st_ino != before.st_ino:
                    fail(f"{kind}: {what}: the second link no longer holds the old file")
                os.close(keep)
                if holder:
                    let_go(holder)
        clear_entry(lock_file)
        clear_entry(precious)

        # A start whose service ends without running, for whatever reason, says why at
        # once (the start's limit is not shortened: one waited out would say "accepted",
        # or fail without a reason), exit 1, and the service state says that none runs;
        # -set mode=autodeploy leaves the mode as it was. (A runtime folder missing is
        # made: the table of the tool's files has that row.)
        runtime = root + "/var/run/vmware"
        log_named = r"the log /opt/kavri/tmp/kavriservice_\d+\.log"

        def as_file():
            shutil.rmtree(runtime)
            with open(runtime, "w"):
                pass

        pid_named = re.escape(PID_FILE)
        runtime_file = r"The tool's folder /var/run/vmware is refused as not a folder; the service does not start\."
        report = root + "/opt/kavri/tmp/kavri-start.sock"

        def report_taken():
            # The name an earlier start report took, held by another user, and another user's listener
            # at the report's name, bound while its folder was open to others.
            as_file()
            holders_of_start.append(hold(HOLD_NAME, "kavri.service.start.%x.%x" % (st.st_dev, st.st_ino), "listen",
                                         user=NOBODY))
            tmp_folder = root + "/opt/kavri/tmp"
            mode = stat.S_IMODE(os.stat(tmp_folder).st_mode)
            os.chmod(tmp_folder, 0o777)
            try:
                holders_of_start.append(hold(HOLD_SOCKET, report, str(NOBODY)))
            finally:
                os.chmod(tmp_folder, mode)

        def report_folder():
            as_file()
            os.mkdir(report)

        holders_of_start = []
        cannot_tell = (r"The outcome of the start of Kavri Service could not be learned \(the start report "
                       r"/opt/kavri/tmp/kavri-start\.sock cannot be made \(a folder stands there\)\); check the "
                       r"service status\n")
        starts = (
            ("the runtime folder a regular file", as_file,
             r"The tool's folder /var/run/vmware is refused as not a folder; the service does not start\.", ()),
            ("the runtime folder another user's", lambda: os.chown(runtime, 65534, 65534),
             r"The tool's folder /var/run/vmware is refused as changeable by others than root at /var/run/vmware; "
             r"only root may be able to change /var/run/vmware: make it owned by root and not writable by group or "
             r"others; the service does not start\.", ()),
            ("a folder at the pid file's name", lambda: os.mkdir(pid_file),
             rf"The pid file {pid_named} is not a regular file; the service does not start\.", ()),
            ("the service killed at its start", lambda: None,
             rf"the service \(process \d+\) ended at its start; {log_named} holds why",
             ("KAVRI_TEST_SERVICE_KILL_AT=start",)),
            # What another user holds never turns a refused start into an accepted one.
            ("the runtime folder a regular file, another user on the report's former name and at its name",
             report_taken, runtime_file, ()),
            # With no report to hear, the start says it cannot tell how the start went.
            ("the runtime folder a regular file, a folder at the report's name", report_folder, None, ()),
        )
        for what, make, reason, env in starts:
            if not as_root and "another user" in what:
                print(f"{kind}: {what}: skipped (needs root)")
                continue
            for args in (("/start",), ("-set", "mode=autodeploy")):
                row = f"{what}: kavri {' '.join(args)}"
                set_page(Mode="onDemand" if args[0] == "-set" else "autodeploy", ServiceState="Running")
                make()
                rc, out = tier.run(kavri_args("env", *env, "kavri", *args))
                print(f"$ kavri {' '.join(args)} ({what})\n{out}(exit {rc})")
                said = (f"Failed to start Kavri Service\nKavri Service did not start: {reason}\n" if reason
                        else cannot_tell)
                if rc != 1 or ACCEPTED in out or not re.search(said, out):
                    fail(f"{kind}: {row}: did not say why the service did not start")
                if args[0] == "-set" and "Mode is left at onDemand, as the service did not start\n" not in out:
                    fail(f"{kind}: {row}: the mode was not left as it was")
                if page_state() == "Running" or os.path.isfile(pid_file):
                    fail(f"{kind}: {row}: the service state says {page_state()}, or a pid file is left")
                clear_entry(runtime)
                os.mkdir(runtime, 0o755)
                for p in holders_of_start:
                    let_go(p)
                holders_of_start.clear()
                if os.path.isdir(report) and not os.path.islink(report):
                    os.rmdir(report)
    finally:
        for p in started + holders:
            if p.poll() is None:
                p.kill()
                p.wait()


# ---- files --------------------------------------------------------------------------------

BAIT = "/etc/kavri-tier-bait"  # a file of root outside the tool
THEIRS = "/var/tmp/kavri-tier-theirs"  # a folder of another user
SETTINGS = "/var/tmp/kavri-tier-settings.dat"  # settings exported once, for the import rows
EXPORT = "/tmp/kavri-tier-exp.dat"
IMPORT = "/tmp/kavri-tier-imp.dat"
VERSION_LINE = "Kavri version 6.2.0."
STATUS_LINE = r"Task Status\.+: "
# The folders a row may break, restored as a run left them before each row.
SNAPSHOT = ["/opt/kavri/tmp", "/opt/kavri/vital", "/var/run/vmware", "/opt/kavri/resources", "/etc/kavri"]
RESOURCES, ETC_KAVRI = "/opt/kavri/resources", "/etc/kavri"
KEY = RESOURCES + "/NEWZUV5.pem"
CA_FILE = "/etc/zuv-ca.pem"
RUN_LOCK = "/opt/kavri/tmp/kavri-run.lock"
MEDIA = "/media/qarnkavrivmediaiso"  # the folder the tool mounts the controller's virtual DVD on
ENGINE_LOGS = "/opt/kavri/tmp/vrell"  # the engine's log folder, removed before a stage
KEYS = "/var/tmp/kavri-tier-keys"  # a folder anyone may write, as /tmp, named to /importkeys
OFFLINE = "/var/tmp/kavri"  # the offline deploy's folder, its staging folder in it
# The offline high-security deploy, in the offline environment, of one component of the USB medium.
OFFLINE_DEPLOY = "CINDRA=1 /deploy offlinehighsecurity"
# A folder or a file system mounted inside a folder of the tool, by row, in the namespace the row's run has
# alone: (what, where) for a bind mount, (None, where) for a tmpfs; set by make_state.
MOUNTS = {}
# A lock file another user opened while it could and holds locked: it reports its mode when let go.
HOLD_WRITE = """
import fcntl, os, sys
fd = os.open(sys.argv[1], os.O_WRONLY | os.O_NOFOLLOW)
os.setgid(int(sys.argv[2]))
os.setuid(int(sys.argv[2]))
fcntl.flock(fd, fcntl.LOCK_EX)
print("ready", flush=True)
sys.stdin.readline()
print("%o" % (os.fstat(fd).st_mode & 0o7777), flush=True)
"""
# Modes of the states a row names.
STATE_MODES = {"its group may write (0660)": 0o660, "its group alone may write (0620)": 0o620,
               "held by another user at 0602": 0o602, "held by another user at 0666": 0o666}
STORE_FILES = ["CKavriData.json", "CKavriSettingsData.json", "CSystemInventory.json", "COrvoData.json",
               "CKavriZuvDetails.json", "kavri.pdb"]


def folder_refused(folder, why, end="kavri does not run."):
    return f"The tool's folder {folder} is refused as {why}; {end}"


def rule_text(at):
    return (f"changeable by others than root at {at}; only root may be able to change {at}: make it owned by root "
            "and not writable by group or others")


def store_refused(name, why):
    one = " with no other name" if name == "kavri.pdb" else ""
    return (f"The tool's file /opt/kavri/vital/{name} is refused as {why}; only a regular file of root{one} that "
            "only root may change is used there; kavri does not run.")


def log_refused(path, why):
    return f"The log file {path} is refused as {why}; nothing is logged there."


def entry_of(path):
    """What stands at PATH, as a row compares it before and after: kind, mode, owner, links, contents."""
    try:
        st = os.lstat(path)
    except FileNotFoundError:
        return None
    kind = ("link" if stat.S_ISLNK(st.st_mode) else "folder" if stat.S_ISDIR(st.st_mode) else
            "fifo" if stat.S_ISFIFO(st.st_mode) else "file" if stat.S_ISREG(st.st_mode) else "other")
    content = None
    if kind == "file":
        with open(path, "rb") as f:
            content = f.read()
    elif kind == "folder":
        content = sorted(os.listdir(path))
    elif kind == "link":
        content = os.readlink(path)
    return (kind, stat.S_IMODE(st.st_mode), st.st_uid, st.st_nlink if kind == "file" else 0, content)


def make_state(at, state, folder, pristine, bait, path=None):
    """Puts STATE at AT (a file, or a FOLDER of the tool; PATH as the host names it), PRISTINE what stood
    there, BAIT the file outside."""
    if path == MEDIA:
        # The system's folder it lies in, as a host has it.
        os.makedirs(os.path.dirname(at), exist_ok=True)
    if state in ("a link", "a link to a folder", "a hard link", "a FIFO", "a folder", "a regular file") or (
            state == "another user's" and not folder):
        clear_entry(at)
    if state in ("a link", "a link to a folder"):
        # As the host names them: the run follows the link inside the root.
        os.symlink(THEIRS if folder or state == "a link to a folder" else BAIT, at)
        os.lchown(at, NOBODY, NOBODY)
    elif state == "a hard link":
        os.link(bait, at)
    elif state == "a FIFO":
        os.mkfifo(at, 0o600)
        os.chown(at, NOBODY, NOBODY)
    elif state == "a folder":
        os.mkdir(at, 0o755)
        os.chown(at, NOBODY, NOBODY)
    elif state == "a regular file":
        with open(at, "w") as f:
            f.write("theirs\n")
        os.chown(at, NOBODY, NOBODY)
    elif state == "another user's":
        if folder:
            os.makedirs(at, exist_ok=True)
        else:
            with open(at, "wb") as f:
                f.write(pristine if pristine is not None else b"theirs\n")
        os.chown(at, NOBODY, NOBODY)
    elif state in ("open to others", "readable by others"):
        if not os.path.lexists(at):
            if folder:
                os.mkdir(at)
            else:
                with open(at, "wb") as f:
                    f.write(pristine or b"")
        os.chmod(at, (0o777 if folder else 0o666) if state == "open to others" else 0o644)
    elif state in STATE_MODES:
        if not os.path.lexists(at):
            with open(at, "wb") as f:
                f.write(pristine or b"")
        os.chmod(at, STATE_MODES[state])
    elif state == "open to others, another user's file in it":
        # The state a tightening leaves: the folder was open while another user replaced a file in it.
        os.chmod(at, 0o777)
        planted = at + "/" + REPLACED_IN_OPEN[path]
        data = open(planted, "rb").read()
        clear_entry(planted)
        with open(planted, "wb") as f:
            f.write(data)
        os.chown(planted, NOBODY, NOBODY)
    elif state == "missing":
        clear_entry(at)
    elif state in MOUNT_STATES:
        # A victim folder of root's outside the tool is what a bind mount shows there.
        root = at[:len(at) - len(path)]
        os.makedirs(root + VICTIM, exist_ok=True)
        for i in range(50):
            with open(f"{root}{VICTIM}/m{i}", "w") as f:
                f.write("victim\n")
        os.makedirs(at + "/bm", exist_ok=True)
        MOUNTS[root] = (root + VICTIM if state == MOUNT_STATES[0] else None, at + "/bm")
    elif state == "a folder holding a file":
        clear_entry(at)
        os.makedirs(at)
        open(at + "/x", "w").close()
    elif state == "another user's keys and archives in it":
        make_keys_state(at, path)
    elif state == "made again and again by another user":
        root = at[:len(at) - len(path)]
        clear_entry(at)
        p = subprocess.Popen(["/usr/bin/python3", "-c", MAKER, os.path.dirname(at), os.path.basename(at)],
                             stdout=subprocess.PIPE, text=True)
        if p.stdout.readline().strip() != "ready":
            fail("the maker did not start")
        EXCHANGERS.setdefault(root, []).append(p)
    elif state in TREE_STATES:
        if state == "a root link":
            os.makedirs(at[:len(at) - len(path)] + ELSEWHERE, exist_ok=True)
        make_tree_state(at, state, folder, path)


# The states of a folder of the tool with a folder mounted inside it, at "bm": a bind mount of a victim folder of
# root's of the same file system, and a tmpfs.
MOUNT_STATES = ("a bind mount of a folder of root's inside", "a tmpfs inside")
# Makes the folder argv[1]/argv[2] again and again as another user, as fast as they can, the folder it lies in opened
# first; says "ready" once it stands there.
MAKER = """
import os, sys
fd = os.open(sys.argv[1], os.O_RDONLY | os.O_DIRECTORY | os.O_NOFOLLOW)
os.setgid(65534)
os.setuid(65534)
said = False
while True:
    try:
        os.mkdir(sys.argv[2], 0o755, dir_fd=fd)
    except OSError:
        pass
    if not said:
        print("ready", flush=True)
        said = True
"""


def make_keys_state(at, path):
    """A folder anyone may write (as /tmp) holding another user's key and archive, a key of root's others may
    change, another user's link to a victim folder, and root's archive of a file of another user's at 4755 and of
    a key below the name of that link."""
    root = at[:len(at) - len(path)]
    clear_entry(at)
    os.makedirs(at)
    os.chmod(at, 0o1777)
    os.makedirs(root + VICTIM, exist_ok=True)
    for name in ("theirs.pub", "open.pub"):
        with open(os.path.join(at, name), "w") as f:
            f.write("theirs\n")
    os.chown(at + "/theirs.pub", NOBODY, NOBODY)
    os.chmod(at + "/open.pub", 0o666)
    made = tempfile.mkdtemp(dir=root + "/var/tmp")
    os.makedirs(made + "/sub")
    with open(made + "/nbsuid", "w") as f:
        f.write("theirs\n")
    with open(made + "/sub/evil.pub", "w") as f:
        f.write("theirs\n")
    os.chown(made + "/nbsuid", NOBODY, NOBODY)
    os.chmod(made + "/nbsuid", 0o4755)
    subprocess.run(["tar", "-czf", at + "/bundle.tar.gz", "-C", made, "."], check=True)
    subprocess.run(["tar", "-czf", at + "/theirs.tar.gz", "-C", made, "nbsuid"], check=True)
    shutil.rmtree(made)
    os.chown(at + "/theirs.tar.gz", NOBODY, NOBODY)
    os.symlink(VICTIM, at + "/sub")
    os.lchown(at + "/sub", NOBODY, NOBODY)


def no_scratch_left(root):
    left = [n for n in os.listdir(root + "/opt/kavri/tmp") if n.startswith("importkeys.")]
    return f"the tool's scratch folders are left: {left}" if left else None


# The file another user replaced in a folder that was open ("open to others, another user's file in it").
REPLACED_IN_OPEN = {RESOURCES: "NEWZUV5.pem"}


def logged_text(root):
    text = ""
    for path in sorted(glob.glob(root + "/opt/kavri/tmp/kavri*.log")):
        if os.path.isfile(path) and not os.path.islink(path):
            with open(path, errors="replace") as f:
                text += f.read()
    return "".join(text.split())


def mode_is(path, bits):
    def check(root):
        at = root + path
        got = stat.S_IMODE(os.lstat(at).st_mode) if os.path.lexists(at) else None
        return None if got == bits else f"{path} at {got and oct(got)}, not {oct(bits)}"
    return check


def own_file(path, mode=None):
    """The name holds a regular file of root with one name (of MODE)."""
    def check(root):
        e = entry_of(root + path)
        if not e or e[0] != "file" or e[2] != 0 or e[3] != 1 or (mode is not None and e[1] != mode):
            return f"{path} is {e and e[:4]}, not a file of root with one name" + (f" of mode {mode:o}" if mode else "")
        return None
    return check


def logged(line):
    def check(root):
        return None if "".join(line.split()) in logged_text(root) else f"the log does not say {line!r}"
    return check


def tool_rows():
    """(path, state, command, refusal or None, a line the run says, checks after) of the table."""
    rows = []
    tmp, vital, run = "/opt/kavri/tmp", "/opt/kavri/vital", "/var/run/vmware"
    # The tool's folders.
    for folder, command, end in ((tmp, "/version", "kavri does not run."),
                                 (vital, "/status", "kavri does not run."),
                                 (run, "/svc", "the service does not start.")):
        made = 0o755 if folder == run else 0o700
        works = VERSION_LINE if command == "/version" else STATUS_LINE if command == "/status" else None
        for state, refusal in (("a link", "a symbolic link"), ("a regular file", "not a folder"),
                               ("a FIFO", "not a folder"), ("another user's", rule_text(folder))):
            rows.append((folder, state, command, folder_refused(folder, refusal, end), None, []))
        tightened = f"The tool's folder {folder} was changeable by others than root (mode 0777); its mode is set to 0755"
        rows.append((folder, "open to others", command, None, works,
                     [mode_is(folder, 0o700 if folder == vital else 0o755), logged(tightened)]))
        rows.append((folder, "missing", command, None, works, [mode_is(folder, made)]))
    rows.append(("/opt/kavri", "another user's", "/version", folder_refused(tmp, rule_text("/opt/kavri")), None, []))
    rows.append(("/opt/kavri", "open to others", "/version", None, VERSION_LINE, [mode_is("/opt/kavri", 0o755)]))
    # The log files, each refused (the run goes on, saying so) unless a file of the tool.
    for log, command in ((tmp + "/kavri_1.log", "/version"), (tmp + "/kavriservice_1.log", "/svc"),
                         (tmp + "/database.log", "/status")):
        works = VERSION_LINE if command == "/version" else STATUS_LINE if command == "/status" else None
        for state, why in (("a link", "a symbolic link"), ("a hard link", "a file with 2 names"), ("a FIFO", "a FIFO"),
                           ("a folder", "a folder"), ("another user's", f"owned by user {NOBODY}")):
            rows.append((log, state, command, None, log_refused(log, why), []))
        rows.append((log, "open to others", command, None, works, [mode_is(log, 0o644)]))
    # The REST lock and the run lock: a link, a FIFO or a folder is refused, naming what stands there.
    lock = tmp + "/zuvrest.lock"
    for path, command, name in ((lock, "/status", "REST lock"), (RUN_LOCK, "/clearstaging", "run lock")):
        for state, why in (("a link", "a symbolic link"), ("a link to a folder", "a symbolic link"),
                           ("a FIFO", "a FIFO"), ("a folder", "a folder")):
            if path == lock:
                continue  # rows of their own below
            rows.append((path, state, command, f"The {name} file {path} is refused as {why}; remove what stands "
                         "there, then retry the command.", None, []))
        # One others may open or hold, or whose other name leads elsewhere, is replaced by a file of
        # the tool's own; the old file keeps its contents, mode and names.
        works = STATUS_LINE if path == lock else None
        mode = 0o700 if path == lock else 0o600
        for state in ("a hard link", "another user's"):
            rows.append((path, state, command, None, works, [own_file(path, mode)]))
    for state, why in (("a link", "a symbolic link"), ("a FIFO", "a FIFO"), ("a folder", "a folder")):
        rows.append((lock, state, "/status", f"The REST lock file {lock} is refused as {why}; remove what stands "
                     "there, then retry the command.", None, []))
    for state in ("open to others", "readable by others", "held by another user at 0602",
                  "held by another user at 0666"):
        rows.append((lock, state, "/status", None, STATUS_LINE, [own_file(lock, 0o700)]))
    # The service's firewall output: made anew whatever stood there but a folder.
    firewall = tmp + "/kavrifirewallstatus.log"
    for state in ("a link", "a hard link", "a FIFO", "another user's", "open to others"):
        rows.append((firewall, state, "/svc firewall", None, None, [own_file(firewall, 0o644)]))
    rows.append((firewall, "a folder", "/svc firewall", None, None,
                 [logged(f"The output file {firewall} of the command is refused as a folder")]))
    # The stores: refused as a whole, never read as empty.
    for name in STORE_FILES:
        store = vital + "/" + name
        for state, why in (("a link", "a symbolic link"), ("a FIFO", "a FIFO"), ("a folder", "a folder"),
                           ("another user's", f"owned by user {NOBODY}"),
                           ("open to others", "changeable by others than root (mode 0666)"),
                           ("its group may write (0660)", "changeable by others than root (mode 0660)"),
                           ("its group alone may write (0620)", "changeable by others than root (mode 0620)")):
            rows.append((store, state, "/status", store_refused(name, why), None, []))
        if name == "kavri.pdb":
            rows.append((store, "a hard link", "/status", store_refused(name, "a file with 2 names"), None, []))
        else:
            rows.append((store, "a hard link", "/status", None, STATUS_LINE, []))
        rows.append((store, "readable by others", "/status", None, STATUS_LINE, [mode_is(store, 0o600)]))
    # The pid file: replaced by a file of the service's own unless something else stands there.
    pid = run + "/daemon-kavri-kavri.pid"
    for state in ("a link", "a FIFO", "a folder"):
        rows.append((pid, state, "/svc", f"The pid file {pid} is not a regular file; the service does not start.",
                     None, []))
    # (The service runs only once its pid file, written anew, names it.)
    for state in ("a hard link", "another user's", "open to others"):
        rows.append((pid, state, "/svc", None, None, []))
    # The exported settings: written through no link, into no FIFO or folder.
    for state, kind in (("a link", "a symbolic link"), ("a FIFO", "a FIFO"), ("a folder", "a folder")):
        rows.append((EXPORT, state, "-exportconfig " + EXPORT,
                     f"Failed to export: Unable to create {EXPORT} file\nNot written: {kind} stands at {EXPORT} and "
                     "is left as it is", None, []))
    for state in ("a hard link", "another user's", "open to others"):
        rows.append((EXPORT, state, "-exportconfig " + EXPORT, None, f"Exported to {EXPORT} successfully",
                     [own_file(EXPORT, 0o600)]))
    for folder, state in (("/var/tmp/kavri-tier-open", "open to others"), ("/var/tmp/kavri-tier-new", "missing")):
        rows.append((folder, state, f"-exportconfig {folder}/exp.dat", None, f"Exported to {folder}/exp.dat successfully",
                     [own_file(folder + "/exp.dat", 0o600)]))
    # What the tool trusts: the engine's signing key and the controller's CA file, only root's own.
    def trusted_refused(what, why):
        return f"{what} is refused as {why}; only a regular file of root that only root may change is used there."
    refused_states = (("a link", "a symbolic link"), ("a link to a folder", "a symbolic link"), ("a FIFO", "a FIFO"),
                      ("another user's", f"owned by user {NOBODY}"),
                      ("open to others", "changeable by others than root (mode 0666)"),
                      ("its group may write (0660)", "changeable by others than root (mode 0660)"))
    for state, why in refused_states:
        rows.append((KEY, state, "/stage", trusted_refused(f"The tool's file {KEY}", why) +
                     "\nSignature verification of VRELL files failed; Staging Failed", None, []))
        rows.append((CA_FILE, state, "/status", trusted_refused(f"The controller's CA file {CA_FILE}", why), None,
                     []))
    # The resource folder was open while another user replaced the key: tightened, their key goes and is
    # never trusted.
    rows.append((RESOURCES, "open to others, another user's file in it", "/stage",
                 "Signature verification of VRELL files failed; Staging Failed", None,
                 [mode_is(RESOURCES, 0o755),
                  logged(f"The tool's folder {RESOURCES} was changeable by others than root (mode 0777); its mode "
                         "is set to 0755"),
                  logged(f"The tool's folder {RESOURCES} held what other users left there, removed without following "
                         f"it: NEWZUV5.pem (regular file of user {NOBODY})")]))
    # /etc/kavri is one of the tool's folders.
    for state, refusal in (("a link", "a symbolic link"), ("a regular file", "not a folder"),
                           ("another user's", rule_text(ETC_KAVRI))):
        rows.append((ETC_KAVRI, state, "/version", folder_refused(ETC_KAVRI, refusal), None, []))
    rows.append((ETC_KAVRI, "open to others", "/version", None, VERSION_LINE,
                 [mode_is(ETC_KAVRI, 0o755),
                  logged(f"The tool's folder {ETC_KAVRI} was changeable by others than root (mode 0777); its mode "
                         "is set to 0755")]))
    # The imported settings: the user's file, a link to it followed, never a FIFO or a folder.
    for state in ("a link", "a hard link", "another user's", "open to others"):
        rows.append((IMPORT, state, "-importconfig " + IMPORT, None,
                     "Configuration settings imported successfully and will take effect during stage/deploy operation",
                     []))
    for state in ("a FIFO", "a folder"):
        rows.append((IMPORT, state, "-importconfig " + IMPORT, f"Error while reading config file {IMPORT}", None, []))
    rows.append((IMPORT, "missing", "-importconfig " + IMPORT, "Command or parameter(s) is invalid or out-of-range. "
                 "Use kavri /help to get available commands and syntax.", None, []))
    # The folder the virtual DVD is mounted on is the tool's: never a link, a file or a folder holding something.
    for state, why in (("a root link", "a symbolic link"), ("a regular file", "not a folder"),
                       ("a folder holding a file", "not empty (it holds x)")):
        rows.append((MEDIA, state, "/stage", f"The tool's folder {MEDIA} is refused as {why}.\nISO Mounting failed; "
                     "Staging Failed", None, [left_as_it_was(ELSEWHERE)]))
    # A mount inside the engine's log folder, which a stage removes, is never entered: the log says why it stays.
    for state in MOUNT_STATES:
        rows.append((ENGINE_LOGS, state, "/stage", None, None,
                     [logged("Failed to remove VRELL debug log dir folder"),
                      logged(f"The VRELL debug log dir folder is kept: {ENGINE_LOGS}/bm is a mount point, never "
                             "entered")]))
    # The offline deploy's folder keeps the tool folders' one rule: tightened, what others left in it gone, never a
    # link.
    deployed = logged("Deploying component (a.zip) with parameters ()")
    rows.append((OFFLINE, "left in it at 0777", OFFLINE_DEPLOY, None, None,
                 [nothing_of_theirs(OFFLINE, 0o755), removed_line(OFFLINE, PLANTED), deployed,
                  logged(f"The tool's folder {OFFLINE} was changeable by others than root (mode 0777); its mode is set "
                         "to 0755")]))
    rows.append((OFFLINE, "a link", OFFLINE_DEPLOY, None, None,
                 [logged(f"The tool's folder {OFFLINE} is refused as a symbolic link"), logged("Unable to copy folder")]))
    # /importkeys of a folder anyone may write: only root's own files, as copies the tool made, the others named.
    key_refused = "The key file {}/{} is refused as {}; only a regular file of root that only root may change is used there."
    rows.append((KEYS, "another user's keys and archives in it", "/importkeys dir=" + KEYS,
                 "\n".join([key_refused.format(KEYS, "open.pub", "changeable by others than root (mode 0666)"),
                            key_refused.format(KEYS, "theirs.pub", f"owned by user {NOBODY}"),
                            key_refused.format(KEYS, "theirs.tar.gz", f"owned by user {NOBODY}"),
                            "The Import of public keys has failed. Check Logs for more details."]), None,
                 [no_scratch_left]))
    return rows


# ---- files: the tool's tree ---------------------------------------------------------------

VICTIM = "/var/tmp/kavri-tier-victim"  # a folder of root's outside the tool, its files named as another user's
ELSEWHERE = "/var/tmp/kavri-tier-elsewhere"  # a folder of root's a root link leads to
THEIR_RELEASE = "/var/tmp/kavri-tier-release"  # another user's folder holding an older release's store
RELEASE = "/opt/kavri/6_1_0_1"  # an older release's folder
RELEASE_FILE = RELEASE + "/CKavriZuvDetails.json"
TMP_STAGING = "/tmp/stagingdirectory"  # the packaged default staging folder, in a folder anyone may write
TREE_FOLDERS = ["/opt", "/opt/kavri", "/opt/kavri/tmp", "/opt/kavri/vital", "/opt/kavri/bin", "/opt/kavri/data",
                "/opt/kavri/config", "/opt/kavri/resources", "/opt/kavri/rest", "/opt/kavri/signature_files",
                DEFAULT_STAGING, RELEASE, TMP_STAGING]
TREE_STATES = ("left in it at 0777", "left in it at 1777", "a root link", "writable by its group",
               "a folder of another user inside", "exchanged while it goes")
# What another user leaves in a folder open to them: a file, a folder of files, links to a victim file and folder, a
# FIFO; in /opt/kavri also a link where an older release's folder would be.
# A second name of a file of root's too, which its owner is no sign of the tool's own.
PLANTED = ("theirs.txt", "theirs.d", "theirs.lnk", "theirs.dir", "theirs.fifo", "theirs.hard")
# Exchanges FOLDER/sub with SWAPS/l, again and again, as another user (their owner), the two folders opened first.
EXCHANGE = """
import ctypes, os, sys
libc = ctypes.CDLL(None, use_errno=True)
a, b = (os.open(p, os.O_RDONLY | os.O_DIRECTORY | os.O_NOFOLLOW) for p in sys.argv[1:3])
os.setgid(65534)
os.setuid(65534)
libc.renameat2(a, b"sub", b, b"l", 2)
print("ready", flush=True)
while True:
    libc.renameat2(a, b"sub", b, b"l", 2)
"""
SWAPS = "/var/tmp/kavri-tier-swaps"  # another user's folder, where they keep the link they exchange
EXCHANGERS = {}  # the exchangers a row of a root started, by root
BEFORE = {}  # what a row's paths held once its state was made, by where they lie


def details(user, version="6.1.0.1"):
    return json.dumps({"password": "pw", "zuvname": "localzuv", "certificatepath": "", "privatekeypassword": "",
                       "kavriversionDB": version, "passphrase": "", "username": user, "isread": False,
                       "privatekeypath": "", "providertype": 0}, separators=(",", ":")).encode()


def plant(folder, names=PLANTED, root=None):
    """Another user's entries in FOLDER (of the root ROOT), as left while it was open to them."""
    for name in names:
        at = os.path.join(folder, name)
        clear_entry(at)
        if name == "theirs.hard":
            os.link(root + BAIT, at)
            continue
        if name == "theirs.d":
            os.makedirs(at + "/sub")
            for f in ("a", "sub/b"):
                with open(os.path.join(at, f), "w") as out:
                    out.write("theirs\n")
            os.symlink(VICTIM, at + "/sub/victim")
            for dirpath, dirs, files in os.walk(at):
                for n in [dirpath] + [os.path.join(dirpath, x) for x in dirs + files]:
                    os.lchown(n, NOBODY, NOBODY)
            continue
        if name == "theirs.txt":
            with open(at, "w") as out:
                out.write("theirs\n")
        elif name == "theirs.lnk":
            os.symlink(BAIT, at)
        elif name == "theirs.dir":
            os.symlink(VICTIM, at)
        elif name == "theirs.fifo":
            os.mkfifo(at, 0o600)
        elif name == "6_1_0_1":
            os.symlink(THEIR_RELEASE, at)
        os.lchown(at, NOBODY, NOBODY)


def make_tree_state(at, state, folder, path):
    if state.startswith("left in it at"):
        os.makedirs(at, exist_ok=True)
        plant(at, PLANTED + (("6_1_0_1",) if at.endswith("/opt/kavri") else ()), at[:len(at) - len(path)])
        os.chmod(at, int(state.split()[-1], 8))
    elif state == "a root link":
        clear_entry(at)
        os.symlink(ELSEWHERE, at)
    elif state == "writable by its group":
        os.chmod(at, 0o775)
    elif state == "a folder of another user inside":
        os.makedirs(at, exist_ok=True)
        plant(at, ("theirs.d",))
    elif state == "exchanged while it goes":
        # Another user's folder of many files in the open folder, and a link of theirs elsewhere to a victim folder of
        # files of the same names, the two exchanged again and again from before the run to its end.
        swaps = at[:-len("/opt/kavri/tmp")] + SWAPS
        os.makedirs(at + "/vrell/sub")
        os.makedirs(swaps)
        for i in range(2000):
            open(f"{at}/vrell/sub/{i}", "w").close()
            os.lchown(f"{at}/vrell/sub/{i}", NOBODY, NOBODY)
        os.symlink(VICTIM, swaps + "/l")
        for n in (at + "/vrell", at + "/vrell/sub", swaps, swaps + "/l"):
            os.lchown(n, NOBODY, NOBODY)
        os.chmod(at, 0o777)
        p = subprocess.Popen(["/usr/bin/python3", "-c", EXCHANGE, at + "/vrell", swaps], stdout=subprocess.PIPE,
                             text=True)
        if p.stdout.readline().strip() != "ready":
            fail("the exchanger did not start")
        EXCHANGERS.setdefault(at[:-len("/opt/kavri/tmp")], []).append(p)


def prepare_tree(tier, root, path, state):
    """What a row of the tool's tree starts from, beside the snapshot."""
    exchanges_ended(root)
    for folder in TREE_FOLDERS[:-3]:
        at = root + folder
        if os.path.islink(at):
            os.remove(at)
        if os.path.isdir(at):
            for name in PLANTED + ("6_1_0_1",):
                clear_entry(os.path.join(at, name))
            os.chmod(at, 0o700 if folder in ("/opt/kavri/tmp", "/opt/kavri/vital") else 0o755)
    for p in (RELEASE, TMP_STAGING, VICTIM, ELSEWHERE, THEIR_RELEASE, SWAPS):
        clear_entry(root + p)
    for p in glob.glob(root + TMP_STAGING + ".set-aside.*"):
        clear_entry(p)
    os.makedirs(root + VICTIM)
    for name in [str(i) for i in range(2000)] + ["a", "b"]:
        with open(f"{root}{VICTIM}/{name}", "w") as f:
            f.write("victim\n")
    os.makedirs(root + ELSEWHERE, 0o755)
    with open(root + ELSEWHERE + "/CKavriZuvDetails.json", "wb") as f:
        f.write(details("theirs-user"))
    with open(root + THEIRS + "/CKavriZuvDetails.json", "wb") as f:
        f.write(details("theirs-user"))
    os.chown(root + THEIRS + "/CKavriZuvDetails.json", NOBODY, NOBODY)
    os.makedirs(root + THEIR_RELEASE)
    with open(root + THEIR_RELEASE + "/CKavriZuvDetails.json", "wb") as f:
        f.write(details("theirs-user"))
    for p in (THEIR_RELEASE, THEIR_RELEASE + "/CKavriZuvDetails.json"):
        os.chown(root + p, NOBODY, NOBODY)
    if path.startswith(RELEASE):
        # An older release's store of root's, as its package left it.
        os.makedirs(root + RELEASE, 0o755)
        with open(root + RELEASE_FILE, "wb") as f:
            f.write(details("release-user" if state == "readable by others" or path == RELEASE_FILE and
                            state == "a hard link" else "theirs-user"))
        os.chmod(root + RELEASE_FILE, 0o644)
        if state == "another user's":
            os.chown(root + (RELEASE_FILE if path == RELEASE_FILE else RELEASE), NOBODY, NOBODY)
    if path == TMP_STAGING or path == DEFAULT_STAGING:
        tier.set_staging_on_controller(root, path)
        os.makedirs(root + path, 0o755, exist_ok=True)
        for name in (MARKER, "left.rpm"):
            open(root + path + "/" + name, "w").close()


def nothing_of_theirs(path, mode=None):
    """No entry of another user is left in the folder at PATH, which is root's (of MODE)."""
    def check(root):
        at = root + path
        st = os.lstat(at)
        if st.st_uid != 0 or not stat.S_ISDIR(st.st_mode) or (mode is not None and stat.S_IMODE(st.st_mode) != mode):
            return f"{path} is not a folder of root's" + (f" of mode {mode:o}" if mode else "")
        left = [n for n in os.listdir(at) if os.lstat(os.path.join(at, n)).st_uid != 0]
        return f"{path} still holds another user's {left}" if left else None
    return check


def removed_line(path, names):
    """The INFO line of a tightened folder names each entry another user left there."""
    kinds = {"theirs.txt": "regular file", "theirs.d": "folder", "theirs.lnk": "symbolic link",
             "theirs.dir": "symbolic link", "theirs.fifo": "FIFO", "6_1_0_1": "symbolic link", "vrell": "folder"}

    def named(n):
        return "theirs.hard (regular file of user 0 with 2 names)" if n == "theirs.hard" else (
            f"{n} ({kinds[n]} of user {NOBODY})")

    def check(root):
        text = logged_text(root)
        want = [f"The tool's folder {path} held what other users left there, removed without following it:"] + [
            named(n) for n in names]
        missing = [w for w in want if "".join(w.split()) not in text]
        return f"the log does not say {missing}" if missing else None
    return check


def live_lacks(user):
    def check(root):
        with open(root + "/opt/kavri/vital/CKavriZuvDetails.json", "rb") as f:
            got = f.read()
        return f"the live store took {user!r}: {got!r}" if user.encode() in got else None
    return check


def live_holds(user):
    def check(root):
        with open(root + "/opt/kavri/vital/CKavriZuvDetails.json", "rb") as f:
            got = f.read()
        return None if user.encode() in got else f"the live store does not hold {user!r}: {got!r}"
    return check


def left_as_it_was(path):
    def check(root):
        return None if entry_of(root + path) == BEFORE.get(root + path) else (
            f"{path} was changed: {BEFORE.get(root + path)} -> {entry_of(root + path)}")
    return check


def exchanges_ended(root):
    for p in EXCHANGERS.pop(root, []):
        p.kill()
        p.wait()
    return None


def set_aside(kind):
    def check(root):
        aside = glob.glob(root + TMP_STAGING + f".set-aside.{NOBODY}.*")
        if len(aside) != 1 or os.lstat(aside[0]).st_uid != NOBODY:
            return f"what stood at {TMP_STAGING} is not set aside as another user's: {aside}"
        name = aside[0][len(root):]
        return logged(f"The tool's folder {TMP_STAGING} was {kind} of user {NOBODY}; it is set aside, not followed, as "
                      f"{name}, and a folder of the tool's own is made in its place")(root)
    return check


def only_marker(path):
    def check(root):
        left = sorted(os.listdir(root + path)) if os.path.isdir(root + path) else None
        return None if left == [MARKER] else f"{path} holds {left}, not the marker alone"
    return check


def tree_rows():
    """Rows over the tool's tree: each of its folders, the older releases' folders, the folders a run clears and the
    default staging folder in /tmp, in the states another user or an older release leaves."""
    rows = []
    cleared = "Cleared Staging directory"
    # Each folder of the tool, once open to others (sticky or not), with what another user left in it: tightened, and
    # what they left goes, never followed (the victims, checked outside, stay).
    for folder in TREE_FOLDERS[1:-3]:
        command, line = ("/clearstaging", cleared) if folder == DEFAULT_STAGING else ("/version", VERSION_LINE)
        names = list(PLANTED) + (["6_1_0_1"] if folder == "/opt/kavri" else [])
        for mode in ("0777", "1777"):
            tightened = (f"The tool's folder {folder} was changeable by others than root (mode {mode}); its mode is "
                         "set to 0755")
            rows.append((folder, "left in it at " + mode, command, None, line,
                         [nothing_of_theirs(folder, 0o700 if folder == "/opt/kavri/vital" else 0o755),
                          logged(tightened), removed_line(folder, names)]))
    # The removal of another user's folder with an exchange in one step, again and again, while it goes.
    tmp = "/opt/kavri/tmp"
    rows.append((tmp, "exchanged while it goes", "/version", None, VERSION_LINE,
                 [exchanges_ended, nothing_of_theirs(tmp, 0o755), removed_line(tmp, ["vrell"])]))
    # /opt is the system's: refused as the staging rule refuses a way others can change, never changed.
    for state in ("open to others", "writable by its group"):
        rows.append(("/opt", state, "/version", folder_refused(tmp, rule_text("/opt")), None, []))
    # The tool's folders are no links, root's neither: nothing is written where one leads.
    for folder, command in (("/opt/kavri/vital", "/status"), ("/opt/kavri/rest", "/version")):
        rows.append((folder, "a root link", command, folder_refused(folder, "a symbolic link"), None,
                     [left_as_it_was(ELSEWHERE)]))
    # A folder of another user inside a folder of root's the run clears: it goes, never followed.
    rows.append((DEFAULT_STAGING, "a folder of another user inside", "/clearstaging", None, cleared,
                 [only_marker(DEFAULT_STAGING)]))
    # An older release's folder: taken from only when it and its store file are root's and only root may change them.
    refused = "The previous release's {what} is refused as {why}; nothing is taken from it."
    for state, why in (("a link", "a symbolic link"), ("a root link", "a symbolic link"),
                       ("another user's", f"owned by user {NOBODY}"),
                       ("open to others", "changeable by others than root (mode 0777)")):
        rows.append((RELEASE, state, "-migratedb", None, None,
                     [live_lacks("theirs-user"), left_as_it_was(RELEASE),
                      logged(refused.format(what="folder " + RELEASE, why=why))]))
    for state, why in (("a link", "a symbolic link"), ("a FIFO", "a FIFO"), ("another user's", f"owned by user {NOBODY}"),
                       ("open to others", "changeable by others than root (mode 0666)")):
        rows.append((RELEASE_FILE, state, "-migratedb", None, None,
                     [live_lacks("theirs-user"), left_as_it_was(RELEASE_FILE),
                      logged(refused.format(what="file " + RELEASE_FILE, why=why))]))
    for state in ("readable by others", "a hard link"):
        rows.append((RELEASE_FILE, state, "-migratedb", None, None, [live_holds("release-user")]))
    rows.append(("/opt/kavri", "left in it at 1777", "-migratedb", None, None,
                 [live_lacks("theirs-user"), nothing_of_theirs("/opt/kavri", 0o755)]))
    # The default staging folder in /tmp: another user's entry at its name is set aside, never followed, and a folder
    # of root's made; root's own is held to the rule.
    for state, kind in (("another user's", "a folder"), ("a link", "a symbolic link"), ("a FIFO", "a FIFO"),
                        ("a regular file", "a regular file")):
        rows.append((TMP_STAGING, state, "/clearstaging", None, cleared,
                     [set_aside(kind), nothing_of_theirs(TMP_STAGING, 0o755), only_marker(TMP_STAGING)]))
    for state, mode in (("open to others", 0o755), ("readable by others", 0o644), ("left in it at 0777", 0o755),
                        ("a folder of another user inside", 0o755)):
        rows.append((TMP_STAGING, state, "/clearstaging", None, cleared,
                     [nothing_of_theirs(TMP_STAGING, mode), only_marker(TMP_STAGING)] +
                     ([removed_line(TMP_STAGING, PLANTED)] if state.startswith("left") else [])))
    rows.append((TMP_STAGING, "a hard link", "/clearstaging", f"Staging directory {TMP_STAGING} is refused as not a "
                 "folder", None, []))
    # Another user who makes it again and again, as fast as they can, never takes the name back from a set-aside.
    rows.append((TMP_STAGING, "made again and again by another user", "/clearstaging", None, cleared,
                 [exchanges_ended, set_aside("a folder"), nothing_of_theirs(TMP_STAGING, 0o755),
                  only_marker(TMP_STAGING)]))
    # A mount inside the staging folder is never entered: the clearing fails there, naming it.
    rows.append((DEFAULT_STAGING, MOUNT_STATES[0], "/clearstaging", f"Staging directory {DEFAULT_STAGING} is not a "
                 "folder the tool made for staging (bm is a mount point, never entered); not cleared\nFailed to clear "
                 "staging directory", None, []))
    return rows


def case_files(tier):
    """Every path a root run opens, makes or locks, each in turn in every state a local user or an older release
    can leave: a symbolic link, a hard link to another file, a FIFO, a folder, a file of another user, a file or a
    folder others may change, the folder missing. Each row: the run works or says what it refused and why, never
    reports done what it did not, never waits on a FIFO, and leaves every file outside the tool as it was."""
    rows = tool_rows()
    # Rows sharing a root run in order; the roots side by side.
    groups = {"services": [r for r in rows if r[2].startswith("/svc")],
              "stores": [r for r in rows if r[0].startswith("/opt/kavri/vital")],
              "settings": [r for r in rows if "config" in r[2]],
              "trusted": [r for r in rows if r[2] == "/stage"]}
    groups["folders and logs"] = [r for r in rows if not any(r in g for g in groups.values())]
    groups["tree"] = tree_rows()
    rows += groups["tree"]
    wrong = []
    each_kind(groups, lambda name: file_rows(tier, name, groups[name], wrong))
    if wrong:
        fail(f"{len(wrong)} findings over {len(rows)} rows:\n" + "\n".join(wrong))


def file_rows(tier, name, rows, wrong):
    root = tier.start("files-" + name.replace(" ", "-"), "host")
    # The stage rows need the request and the baseline; the others the registration alone.
    rc, out = tier.run(["bash", os.path.join(tier.src, "scripts", "demo-update.sh"),
                        "--prepare" if name == "trusted" else "--register", root])
    if rc != 0:
        raise RuntimeError(f"registration of the {name} root failed:\n{out}")
    stop_services(root)
    rc, out = tier.kavri(root, "host", "/status")
    if rc != 0:
        raise RuntimeError(f"/status in the {name} root failed:\n{out}")
    os.makedirs(root + THEIRS, exist_ok=True)
    os.chown(root + THEIRS, NOBODY, NOBODY)
    rc, out = tier.kavri(root, "host", "-exportconfig", SETTINGS)
    if rc != 0:
        raise RuntimeError(f"-exportconfig in the {name} root failed:\n{out}")
    snapshot = tier.tmp + "/snapshot-" + name.replace(" ", "-")
    kept = [folder for folder in SNAPSHOT if os.path.isdir(root + folder)]
    for folder in kept:
        shutil.copytree(root + folder, snapshot + folder, symlinks=True)
    ca = open(root + CA_FILE, "rb").read()
    settings_page = tier.ctl(root, "redfish.svc.pagebody", "/redfish/v1/systems/1/qarnkavri/settings")

    def restore():
        for folder in kept:
            clear_entry(root + folder)
            shutil.copytree(snapshot + folder, root + folder, symlinks=True)
        clear_entry(root + CA_FILE)
        with open(root + CA_FILE, "wb") as f:
            f.write(ca)
        # The request as it stood before the first stage.
        tier.ctl(root, "redfish.svc.page", "/redfish/v1/systems/1/qarnkavri/settings/",
                 json.dumps(json.loads(settings_page), separators=(",", ":")))
        for path in (EXPORT, IMPORT, "/var/tmp/kavri-tier-open", "/var/tmp/kavri-tier-new", MEDIA, KEYS, OFFLINE,
                     "/mnt"):
            clear_entry(root + path)
        table = root + "/.hostbin/mnt/table"
        if os.path.isfile(table):
            with open(table) as f:
                lines = [line for line in f if "/mnt/usb" not in line]
            with open(table, "w") as f:
                f.writelines(lines)

    def service(until):
        """kavri /svc until UNTIL() holds while it runs (then stopped), or until it ends by itself."""
        # Its console in a file: a command the service left behind may hold a pipe open.
        out = os.path.join(tier.tmp, f"files-{name.replace(' ', '-')}-service.out")
        with open(out, "w") as console:
            p = subprocess.Popen(["bash", tier.sim, "host", root, "kavri", "/svc"], cwd=tier.tmp, env=tier.env,
                                 stdout=console, stderr=subprocess.STDOUT)
        ran = False
        for _ in range(3000):
            if p.poll() is not None:
                break
            if until(p):
                ran = True
                break
            threading.Event().wait(0.1)
        if p.poll() is None:
            p.send_signal(signal.SIGTERM)
        held = False
        try:
            p.wait(timeout=120)
        except subprocess.TimeoutExpired:
            p.kill()
            p.wait()
            held = True
        with open(out, errors="replace") as f:
            text = f.read()
        if held:
            return -9, text + "\n(held up: killed)"
        return (p.returncode if ran or p.returncode else -1), text

    for path, state, command, refusal, line, checks in rows:
        row = f"{path} {state}, {command}"
        restore()
        if name == "tree":
            prepare_tree(tier, root, path, state)
        at = root + path
        folder = path in SNAPSHOT or path in TREE_FOLDERS or path in ("/var/tmp/kavri-tier-open",
                                                                      "/var/tmp/kavri-tier-new", OFFLINE)
        if path == RESOURCES and not os.path.isdir(at):
            continue
        pristine = None
        if os.path.isfile(at) and not os.path.islink(at):
            with open(at, "rb") as f:
                pristine = f.read()
        if path == IMPORT:
            pristine = open(root + SETTINGS, "rb").read()
        # The bait another name leads to: the store's own contents for a store, the settings for the import.
        with open(root + BAIT, "wb") as f:
            f.write(pristine if pristine is not None and path != IMPORT else b"bait\n")
        if path == IMPORT:
            shutil.copyfile(root + SETTINGS, root + BAIT)
        os.chmod(root + BAIT, 0o640)
        if path.endswith("/database.log"):
            # Only a store made anew opens the database's log.
            for gone in ("CKavriZuvDetails.json", "kavri.pdb"):
                clear_entry(root + "/opt/kavri/vital/" + gone)
        make_state(at, state, folder, pristine, root + BAIT, path)
        BEFORE.update({root + p: entry_of(root + p) for p in (path, ELSEWHERE)})
        if path == IMPORT and state == "a link":
            # The administrator's own link to the file (another user's in /tmp the system does not follow).
            os.lchown(at, 0, 0)

        def outside_entry(p):
            # Contents, mode and owner; a second name the tool's file no longer is does not count.
            e = entry_of(root + p)
            return e and e[:3] + e[4:]

        holder = None
        if state.startswith("held by another user"):
            # Opened (and locked) by another user while it could: the run must neither wait for it
            # nor change it.
            holder = subprocess.Popen(["/usr/bin/python3", "-c", HOLD_WRITE, at, str(NOBODY)], stdin=subprocess.PIPE,
                                      stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
            if holder.stdout.readline().strip() != "ready":
                raise RuntimeError(f"{row}: the holder did not start: {holder.stdout.read()}")
        outside = {p: outside_entry(p) for p in (BAIT, THEIRS, VICTIM, ELSEWHERE, THEIR_RELEASE)}
        before = entry_of(at)
        try:
            if command.startswith("/svc"):
                told = len(logged_text(root))
                if command == "/svc firewall":
                    def until(p):
                        text = logged_text(root)[told:]
                        return "isFirewallLoaded" in text or "ofthecommandisrefusedasafolder" in text
                else:
                    def until(p):
                        # Read only as a regular file: a FIFO row would hold the test up.
                        pid_file = root + "/var/run/vmware/daemon-kavri-kavri.pid"
                        if not os.path.isfile(pid_file) or os.path.islink(pid_file):
                            return False
                        with open(pid_file) as f:
                            return f.read().strip() == str(p.pid)
                rc, text = service(until)
            elif command == OFFLINE_DEPLOY:
                # The USB medium with the install set, the packages of the boot medium.
                os.makedirs(root + "/mnt/usb")
                os.makedirs(root + "/mnt/boot/packages")
                with open(root + "/mnt/boot/packages/a.zip", "w") as f:
                    f.write("a\n")
                with open(root + "/mnt/usb/installset.json", "w") as f:
                    json.dump({"Sequence": [{"Filename": "a.zip", "ExecutionParameters": "", "Command": "ApplyUpdate",
                                             "UpdatableBy": ["RuntimeAgent"]}]}, f)
                os.makedirs(root + "/.hostbin/mnt", exist_ok=True)
                with open(root + "/.hostbin/mnt/table", "a") as f:
                    f.write("/dev/sdb on /mnt/usb type vfat (rw,usb)\t/mnt/usb\t-\n")
                rc, text = tier.run(["bash", tier.sim, "host", root, "env", "CINDRA=1", "kavri",
                                     *command.split(" ")[1:]], timeout=120)
            elif root in MOUNTS:
                # Mounted in a namespace of the run's own: gone with it, whatever the outcome.
                what, where = MOUNTS.pop(root)
                mount = f'mount --bind "{what}" "$1"' if what else 'mount -t tmpfs -o mode=0755 tier "$1" && touch "$1/kept"'
                rc, text = tier.run(["unshare", "--mount", "--propagation", "private", "bash", "-c",
                                     mount + ' && shift && exec bash "$0" host "$@"', tier.sim, where, root, "kavri",
                                     *command.split(" ")], timeout=120)
            else:
                rc, text = tier.kavri(root, "host", *command.split(" "), timeout=120)
        except subprocess.TimeoutExpired:
            wrong.append(f"{row}: held up")
            if holder:
                holder.kill()
                holder.wait()
            continue
        if holder:
            held_mode = holder.communicate("done\n", timeout=60)[0].strip()
            if held_mode != "%o" % STATE_MODES[state]:
                wrong.append(f"{row}: the file another user holds was changed to mode {held_mode}")

        def said(want):
            # "{any}" stands for what the run chose (a name of its own).
            return re.search("(?m)^" + (want if want == STATUS_LINE else
                                        re.escape(want).replace(re.escape("{any}"), "[^ ]+") + "$"), text)

        if refusal is not None:
            if rc == 0:
                wrong.append(f"{row}: exit 0 where it is refused:\n{text}")
            for want in refusal.split("\n"):
                if not said(want):
                    wrong.append(f"{row}: no line {want!r}:\n{text}")
            for done in ("Exported to", "Configuration settings imported successfully", "Task Status",
                         VERSION_LINE):
                if done in text and done not in refusal:
                    wrong.append(f"{row}: says {done!r} where it is refused:\n{text}")
            # (A folder that was open is tightened whatever is refused in it.)
            if entry_of(at) != before and state != "open to others, another user's file in it" and (
                    state not in MOUNT_STATES):
                wrong.append(f"{row}: what stood there was changed: {before} -> {entry_of(at)}")
        else:
            # (The migration and the offline deploy end with 1 on every path.)
            if rc != (1 if command in ("-migratedb", OFFLINE_DEPLOY) else 0):
                wrong.append(f"{row}: exit {rc}:\n{text}")
            if line and not said(line):
                wrong.append(f"{row}: no line {line!r}:\n{text}")
            if line and " is refused as " in line and entry_of(at) != before:
                wrong.append(f"{row}: what stood there was changed: {before} -> {entry_of(at)}")
        for check in checks:
            why = check(root)
            if why:
                wrong.append(f"{row}: {why}")
        for p, e in outside.items():
            if outside_entry(p) != e:
                wrong.append(f"{row}: {p} outside the tool was changed: {e} -> {outside_entry(p)}")
        if path in ("/opt/kavri", "/opt"):
            os.chown(at, 0, 0)
            os.chmod(at, 0o755)
        print(f"{row}: exit {rc}")
    exchanges_ended(root)
    stop_services(root)


# ---- waits --------------------------------------------------------------------------------

def case_waits(tier):
    """The waits of a root run, each stopped, in a host-shaped and in a plain root side by side:
    with zuvrest.lock held by another process (also by one a taker handed it to before it
    ended), with the first question to the host (vmware -v) hanging and with every channel node
    held, kavri /status says what it waits for (the lock's holder by its pid, the live one),
    on its console and in its log, and a stop signal ends it while the holder still holds (the
    question ended with it); once let go, the next command answers.
    Four kavri /status at once, more than the controller has nodes for two each, all answer,
    none losing its audit records."""
    each_kind(("host", "plain"), lambda kind: wait_rows(tier, kind))


def wait_rows(tier, kind):
    root = tier.start("waits-" + kind, kind)
    real = os.path.realpath(root)
    for args in (("-set", "mode=ondemand"), ("/status",)):
        rc, out = tier.kavri(root, kind, *args)
        if rc != 0:
            fail(f"{kind}: kavri {' '.join(args)} failed ({rc}):\n{out}")
    stop_services(root)
    if kind == "host":
        args = ["bash", tier.sim, "host", root, "kavri", "/status"]
    else:
        args = ["bash", "-c", 'eval "$(bash "$0" env "$1")"; exec kavri /status', tier.sim, root]

    def log():
        text = ""
        for path in glob.glob(root + "/opt/kavri/tmp/kavri_*.log"):
            with open(path, errors="replace") as f:
                text += f.read()
        return text

    def the_command():
        """The root's kavri /status that runs now (its program seen through the root)."""
        for pid in (p for p in os.listdir("/proc") if p.isdigit()):
            try:
                with open(f"/proc/{pid}/cmdline", "rb") as f:
                    argv = f.read().split(b"\0")
                exe = os.readlink(f"/proc/{pid}/exe")
                inside = os.readlink(f"/proc/{pid}/root") == real
            except OSError:
                continue
            if b"/status" in argv and os.path.basename(exe) == "kavri" and (
                    inside or exe.startswith(real + "/")):
                return int(pid)
        return None

    def wait_for(condition, what, tries=3000):
        for _ in range(tries):
            if condition():
                return
            threading.Event().wait(0.1)
        fail(f"{kind}: {what}")

    def stopped_while_held(row, said, sig, still_held):
        logged = len(log())
        err = os.path.join(tier.tmp, f"{kind}-{row}.err")
        with open(err, "w") as errors:
            p = subprocess.Popen(args, cwd=tier.tmp, env=tier.env, stdout=subprocess.DEVNULL, stderr=errors)

        def console():
            with open(err, errors="replace") as f:
                return f.read()
        try:
            wait_for(lambda: said in console(), f"{row}: never said {said!r}:\n{console()}")
            if said not in log()[logged:]:
                fail(f"{kind}: {row}: the log does not say {said!r}")
            pid = the_command()
            if pid is None:
                fail(f"{kind}: {row}: no kavri /status found")
            os.kill(pid, sig)
            p.wait(timeout=120)
        finally:
            if p.poll() is None:
                p.kill()
                p.wait()
        if not still_held():
            fail(f"{kind}: {row}: the command ended only once what it waited for was let go")
        if the_command() is not None:
            fail(f"{kind}: {row}: a kavri /status is left running")
        print(f"{kind}: {row}: said {said!r}, ended by signal {sig} (exit {p.returncode})")

    def answers(row):
        rc, out = tier.kavri(root, kind, "/status")
        if rc != 0 or "Zuv Security Mode" not in out:
            fail(f"{kind}: {row}: the next command does not answer ({rc}):\n{out}")

    # zuvrest.lock held by another process: named by its pid.
    holder = subprocess.Popen([sys.executable, "-c", "import fcntl, sys; f = open(sys.argv[1], 'a'); "
                               "fcntl.flock(f, fcntl.LOCK_EX); print('ready', flush=True); sys.stdin.read()",
                               root + "/opt/kavri/tmp/zuvrest.lock"],
                              stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
    try:
        if holder.stdout.readline().strip() != "ready":
            fail(f"{kind}: the lock's holder did not start")
        stopped_while_held("REST lock", f"waiting for zuvrest.lock, held by process {holder.pid}", signal.SIGTERM,
                           lambda: holder.poll() is None)
    finally:
        holder.kill()
        holder.wait()
    answers("REST lock")
    # zuvrest.lock taken by a process that handed it to its child and ended:
    # the holder named is the child that holds it now.
    taker = subprocess.Popen([sys.executable, "-c", "import fcntl, os, sys; f = open(sys.argv[1], 'a'); "
                              "fcntl.flock(f, fcntl.LOCK_EX); pid = os.fork()\n"
                              "if pid == 0:\n    os.setsid(); print(os.getpid(), flush=True); sys.stdin.read()\n"
                              "else:\n    os._exit(0)",
                              root + "/opt/kavri/tmp/zuvrest.lock"],
                             stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
    handed = None
    try:
        line = taker.stdout.readline().strip()
        taker.wait()
        if not line.isdigit():
            fail(f"{kind}: the lock's taker did not hand it on")
        handed = int(line)
        stopped_while_held("REST lock handed on", f"waiting for zuvrest.lock, held by process {handed}",
                           signal.SIGHUP, lambda: os.path.exists(f"/proc/{handed}"))
    finally:
        if handed:
            os.kill(handed, signal.SIGKILL)
        taker.stdin.close()
    wait_for(lambda: not os.path.exists(f"/proc/{handed}"), "the lock's holder did not end")
    answers("REST lock handed on")
    # The first question to the host hangs: the run says so, and a stop ends
    # the question with the run.
    hold = root + "/.hostbin/vmware/hold.version"
    with open(hold, "w"):
        pass

    def questions():
        """The root's fake vmware -v processes that run now."""
        found = []
        for pid in (p for p in os.listdir("/proc") if p.isdigit()):
            try:
                with open(f"/proc/{pid}/cmdline", "rb") as f:
                    argv = f.read().split(b"\0")
                state = open(f"/proc/{pid}/stat").read().rsplit(")", 1)[1].split()[0]
            except OSError:
                continue
            if state != "Z" and any(a.endswith(b"/vmware") for a in argv) and b"-v" in argv:
                found.append(int(pid))
        return found
    try:
        stopped_while_held("host question", "waiting for vmware -v to answer", signal.SIGTERM,
                           lambda: os.path.exists(hold))
        wait_for(lambda: not questions(), f"the question outlived the run: {questions()}", tries=100)
    finally:
        os.unlink(hold)
    answers("host question")
    # Every channel node held.
    nodes = []
    try:
        for node in sorted(glob.glob(root + "/vmfs/devices/char/vmkdriver/qarnzuv-d0ccb*")):
            nodes.append(os.open(node, os.O_RDWR))
        stopped_while_held("channel node", "waiting for a free channel node of the controller", signal.SIGINT,
                           lambda: True)
    finally:
        for fd in nodes:
            os.close(fd)
    answers("channel node")
    # Four at once.
    logged = len(log())
    results = [None] * 4

    def one(i):
        results[i] = tier.kavri(root, kind, "/status")
    threads = [threading.Thread(target=one, args=(i,)) for i in range(4)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    for rc, out in results:
        if rc != 0 or "Zuv Security Mode" not in out:
            fail(f"{kind}: four at once: one did not answer ({rc}):\n{out}")
    for lost in ("QarnKavri Allocation class Failed", "Log to Blackbox failed", "Audit record not sent"):
        if lost in log()[logged:]:
            fail(f"{kind}: four at once: the log says {lost!r}")
    print(f"{kind}: four at once: each answered, no audit record lost")


def main():
    src, build, case = sys.argv[1:4]
    cases = {"recipe": case_recipe, "prepare": case_prepare, "service": case_service, "update": case_update,
             "paths": case_paths, "use": case_use, "layouts": case_layouts, "lock": case_lock,
             "files": case_files, "waits": case_waits}
    if case not in cases:
        fail(f"unknown case {case}; one of {sorted(cases)}")
    with Tier(os.path.abspath(src), os.path.abspath(build)) as tier:
        tier.probe()
        cases[case](tier)


if __name__ == "__main__":
    main()
