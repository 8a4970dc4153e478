# Sourced by the tests that need a small disk: makes the scratch folder
# $work and mounts a tmpfs of size $1 (name $2) on $mnt inside it; both go
# at the end, however the script ends.  Returns 1, with the reason in
# $work/mount.txt, when no tmpfs can be mounted here (it needs root).
tmpfs_disk() {
  work=$(mktemp -d)
  mnt="$work/disk"
  mkdir "$mnt"
  trap tmpfs_disk_cleanup EXIT
  trap 'exit 1' INT TERM HUP
  mount -t tmpfs -o "size=$1" "$2" "$mnt" 2> "$work/mount.txt"
}

tmpfs_disk_cleanup() {
  if mountpoint -q "$mnt"; then umount "$mnt" 2>/dev/null || umount -l "$mnt"; fi
  rm -rf "$work"
}
