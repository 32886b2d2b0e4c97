# Sourced by the command-line benchmarks once `runs` is set: mean_us runs a
# command three times to warm it, then `runs` times, and prints the mean wall
# time per run in microseconds.
mean_us() {  # command... -> mean wall time per run in microseconds
  local start end
  for _ in 1 2 3; do "$@" >/dev/null; done
  start=$(date +%s%N)
  for _ in $(seq "$runs"); do "$@" >/dev/null; done
  end=$(date +%s%N)
  echo $(( (end - start) / runs / 1000 ))
}
