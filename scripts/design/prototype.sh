#!/usr/bin/env bash
# Runs scripts/design/prototype.py (arguments passed on: --check prints the figures only) with
# Debian's Python, installing its NumPy and SciPy first when they are missing.
set -euo pipefail
cd "$(dirname "$0")/../.."
if ! /usr/bin/python3 -c 'import numpy, scipy' 2>/dev/null; then
  source scripts/apt.sh
  apt_get update
  apt_get install -y --no-install-recommends python3-numpy python3-scipy
fi
exec /usr/bin/python3 scripts/design/prototype.py "$@"
