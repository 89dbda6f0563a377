# Sourced inside a private mount namespace just made: dropFuseMounts [KEEP]
# lazily unmounts the copies of the FUSE mounts (other roots' zuvsim nodes)
# the namespace took from where it was made, but those under KEEP. A copy
# held here would keep that zuvsim from ending after it unmounts.
dropFuseMounts() {
  local keep=${1:-} type point
  awk '{ for (i = 7; i < NF; i++) if ($i == "-") { print $(i + 1), $5; break } }' /proc/self/mountinfo |
    while read -r type point; do
      point=$(printf '%b' "$point")
      case $type in fuse | fuse.*) ;; *) continue ;; esac
      [ -n "$keep" ] && case $point/ in "$keep"/*) continue ;; esac
      umount -l "$point" 2> /dev/null || true
    done
}
