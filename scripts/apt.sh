# Sourced by the CI scripts: apt-get that waits for, and retries around, the package manager's
# locks, which other jobs on the machine may hold for a while.
apt_get() {
  local attempt
  for attempt in 1 2 3 4 5 6 7 8 9 10; do
    if DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=300 "$@"; then return 0; fi
    echo "apt-get $1 failed (attempt $attempt), retrying" >&2
    sleep 15
  done
  return 1
}
