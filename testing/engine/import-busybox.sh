#!/usr/bin/env bash
# Imports a root file system of busybox and its applet links as image $3 into
# the engine on socket $1, building it in folder $2 (removed afterwards).
# Offline: no registry is asked for anything.
set -euo pipefail
sock="$1" work="$2" image="$3"
busybox="$(command -v busybox || echo /bin/busybox)"
rootfs="$work/rootfs"
mkdir -p "$rootfs/bin" "$rootfs/etc" "$rootfs/tmp" "$rootfs/root"
cp "$busybox" "$rootfs/bin/busybox"
for applet in $("$busybox" --list); do
  [ "$applet" = busybox ] || ln -sf busybox "$rootfs/bin/$applet"
done
echo "root:x:0:0:root:/root:/bin/sh" >"$rootfs/etc/passwd"
echo "root:x:0:" >"$rootfs/etc/group"
tar -C "$rootfs" -cf "$work/rootfs.tar" .
rm -rf "$rootfs"
docker -H "unix://$sock" import --change 'CMD ["/bin/sh"]' --change 'ENV PATH=/bin' "$work/rootfs.tar" "$image" >/dev/null
rm -f "$work/rootfs.tar"
