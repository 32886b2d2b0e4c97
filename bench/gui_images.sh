#!/usr/bin/env bash
# The desktop program's image and container commands on a private engine,
# through the command handler: export_image of a 200 MB image beside
# `docker save -o` (target: at least 0.9x its throughput, growth of the
# process's peak resident memory under 20 MB), and list_container beside
# curl asking the engine for the same listing over its socket (target: at
# most 1.2x its time).
# Usage: bench/gui_images.sh   (needs root for the private engine)
. "$(dirname "${BASH_SOURCE[0]}")/lib/engine.sh"
bench_build gui_images_bench
bench_start_engine /tmp/twe-gui-images
export DOCKER_HOST="unix://$bench_sock"
bench="$bench_build_dir/bin/gui_images_bench"
image=bench-gui-images:200m
work="$(mktemp -d)"
bench_at_exit 'rm -rf "$work"'
bench_at_exit 'docker rmi -f "$image" >/dev/null 2>&1'

# One layer of 200 MB of random bytes: nothing on the way can shrink it.
mkdir "$work/layer"
head -c $((200 * 1024 * 1024)) /dev/urandom >"$work/layer/big"
tar -C "$work/layer" -cf - big | docker import - "$image" >/dev/null
rm -rf "$work/layer"

runs=3
docker save -o "$work/docker.tar" "$image"  # warm-up: the layer is read from the page cache after it
docker_s=0 ours_s=0 rss_kb=0
for _ in $(seq "$runs"); do
  start=$(date +%s%N)
  docker save -o "$work/docker.tar" "$image"
  end=$(date +%s%N)
  docker_s=$(awk -v a="$docker_s" -v b="$(( end - start ))" 'BEGIN { print a + b / 1e9 }')
  read -r _ bytes t _ kb < <("$bench" export "$bench_sock" "$image" "$work/ours.tar" 1)
  ours_s=$(awk -v a="$ours_s" -v b="$t" 'BEGIN { print a + b }')
  if [ "$kb" -gt "$rss_kb" ]; then rss_kb=$kb; fi
done
docker_bytes=$(stat -c %s "$work/docker.tar")
awk -v o="$ours_s" -v d="$docker_s" -v ob="$bytes" -v db="$docker_bytes" -v r="$rss_kb" -v n="$runs" 'BEGIN {
  printf "export of %.0f MB: export_image %.0f MB/s, docker save -o %.0f MB/s (%.0f MB), throughput ratio %.2f (target: at least 0.9); peak resident memory growth %d kB (target: under 20480)\n",
    ob / 1e6, n * ob / 1e6 / o, n * db / 1e6 / d, db / 1e6, (ob / o) / (db / d), r }'
rm -f "$work/docker.tar" "$work/ours.tar"

# Containers to list: created, not started.
bench_at_exit 'docker rm -f $(docker ps -aq --filter label=bench-gui-images) >/dev/null 2>&1'
for i in $(seq 1 30); do
  docker create --label bench-gui-images --name "bench-gui-images-$i" --network none tidewharf-test:latest true >/dev/null
done
version=$(curl -s --unix-socket "$bench_sock" http://docker/version | sed -n 's/.*"ApiVersion":"\([0-9.]*\)".*/\1/p')
curl_config() {
  for i in $(seq "$1"); do
    if [ "$i" -gt 1 ]; then echo next; fi
    bench_engine_curl_entry "/containers/json?all=1" "$version" "curl "
  done
}
bench_rounds_beside_curl 10 30 curl_config curl handler "listing of 30 containers" "at most 1.2x" \
  "$bench" list "$bench_sock"
