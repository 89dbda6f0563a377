#!/usr/bin/env bash
# Run by kavri-sim-root.sh host inside a private mount namespace:
#   host-root.sh ROOT SOURCE CMD [ARGS]
# binds the system's program and library folders, the files of /etc that
# programs need, the basic device nodes, /proc and the checkout SOURCE into
# ROOT (read-only where they are the machine's), then runs CMD chrooted in
# ROOT with the environment a host gives it: no test root, the root's fake
# host commands on PATH. The mounts live in this namespace only and go with
# it; what the root gains on disk are empty mount points and links.
PATH=/usr/sbin:/usr/bin:/sbin:/bin
. "$(dirname "$0")/steps.sh"
root=$1 src=$2
shift 2

# Read-only bind of a machine's file or folder onto a mount point of the root.
bindRo() {
  local from=$1 to=$2
  if [ -d "$from" ]; then
    mkdir -p "$to"
  else
    mkdir -p "$(dirname "$to")"
    [ -e "$to" ] || : > "$to"
  fi
  mount --bind "$from" "$to"
  mount -o remount,bind,ro "$to"
}

# The marker of a host-shaped root: the stand-ins that take SIM_ROOT=/ act
# only where it is.
if [ -L "$root/.tier" ] || { [ -e "$root/.tier" ] && [ ! -f "$root/.tier" ]; }; then
  echo "kavri-sim-root.sh host: $root/.tier is not a regular file" >&2
  exit 1
fi
[ -f "$root/.tier" ] || echo host > "$root/.tier"
step "making the namespace's mounts private"
mount --make-rprivate /
# Other roots' controller nodes leave this namespace at once.
. "$(dirname "$0")/fuse-mounts.sh"
dropFuseMounts "$root"
step "binding the system's folders into the root"
# /usr but its local folder, which is the root's own (kavri keeps files there).
mkdir -p "$root/usr/local"
for d in /usr/*; do
  [ "$d" = /usr/local ] || bindRo "$d" "$root$d"
done
for d in bin sbin lib lib32 lib64 libx32; do
  if [ -L "/$d" ]; then
    ln -sfn "$(readlink "/$d")" "$root/$d"
  elif [ -d "/$d" ]; then
    bindRo "/$d" "$root/$d"
  fi
done
# What programs read of /etc (users, name service, libraries, alternatives,
# time zone, TLS settings); the root's own files of /etc stay beside them.
for f in passwd group nsswitch.conf hosts host.conf ld.so.cache ld.so.conf ld.so.conf.d alternatives localtime \
  timezone ssl; do
  [ -e "/etc/$f" ] && bindRo "/etc/$f" "$root/etc/$f"
done
step "binding the device nodes into the root"
# The device nodes every program may open; the root's own files in /dev
# (the virtual media zuvsim puts there) stay beside them.
mkdir -p "$root/dev"
for n in null zero full random urandom tty; do
  [ -c "$root/dev/$n" ] && continue
  if [ -L "$root/dev/$n" ]; then
    echo "kavri-sim-root.sh host: $root/dev/$n is a link; the host-shaped run needs a device node or no file there" >&2
    exit 1
  fi
  [ -e "$root/dev/$n" ] || : > "$root/dev/$n"
  mount --bind "/dev/$n" "$root/dev/$n"
done
for l in fd:/proc/self/fd stdin:/proc/self/fd/0 stdout:/proc/self/fd/1 stderr:/proc/self/fd/2; do
  [ -L "$root/dev/${l%%:*}" ] || ln -s "${l#*:}" "$root/dev/${l%%:*}"
done
step "binding /proc into the root"
# The machine's /proc, but /proc/sys/dev from the root: the controller's
# virtual DVD is announced in /proc/sys/dev/cdrom/info.
mkdir -p "$root/proc/sys/dev"
exec {own}< "$root/proc/sys/dev"
mount --rbind /proc "$root/proc"
mount --no-canonicalize --bind "/proc/self/fd/$own" "$root/proc/sys/dev"
exec {own}<&-
mkdir -p "$root/tmp"
chmod 1777 "$root/tmp"
step "binding the checkout into the root"
bindRo "$src" "$root$src"
step "running the command in the root"

keep=()
for v in ASAN_OPTIONS UBSAN_OPTIONS LSAN_OPTIONS TERM; do
  [ -n "${!v:-}" ] && keep+=("$v=${!v}")
done
exec chroot "$root" /usr/bin/env -i "${keep[@]}" HOME=/ TMPDIR=/tmp KAVRI_TEST_TIME_SCALE=50 SIM_ROOT=/ \
  HOSTBIN_STATE=/.hostbin PATH=/opt/kavri/bin:/.hostbin/bin:/usr/sbin:/usr/bin:/sbin:/bin "$@"
