#!/bin/bash
# Inside the test distro's fresh namespaces (see start-distro.sh): the
# private mounts, the dockerd shim, the marker, then the init as PID 1.
set -euo pipefail
dir="$1"
init="$2"
mount -t tmpfs tmpfs /run
mount -t tmpfs tmpfs /var/log
mount -t tmpfs tmpfs /etc/docker
mount --bind "$dir/lib/docker" /var/lib/docker
mount --bind "$dir/lib/containerd" /var/lib/containerd
mkdir -p /run/tidewharf-shim
# The engine here has no bridge, no packet filter rules and no overlay
# support: the flags the vfs test engine runs with.
cat >/run/tidewharf-shim/dockerd <<'SHIM'
#!/bin/sh
exec /usr/sbin/dockerd "$@" --bridge=none --iptables=false --ip6tables=false --storage-driver=vfs
SHIM
chmod +x /run/tidewharf-shim/dockerd
# The docker command reads its plug-ins from the distro's private /run, where
# the package tool's stand-in installs the compose plug-in.
cat >/run/tidewharf-shim/docker <<'SHIM'
#!/bin/sh
DOCKER_CONFIG=/run/tidewharf-docker exec /usr/bin/docker "$@"
SHIM
chmod +x /run/tidewharf-shim/docker
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
cp "$here/apk" "$here/compose-plugin" /run/tidewharf-shim/
touch /run/tidewharf-test-distro
exec "$init"
