#!/usr/bin/env bash
# Report intake of the operator services (demo/services/bench_services.py):
# reports/s with 64 concurrent loopback clients for SQLite and PostgreSQL,
# one and two service processes, and acknowledged reports lost after a
# SIGKILL of a service process and an immediate PostgreSQL shutdown.
# Prints figures; options go to bench_services.py.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
out="$root/build/bench-services"
mkdir -p "$out"
client="$out/bench_client"
source="$root/demo/services/bench_client.cpp"
if [ ! -x "$client" ] || [ "$source" -nt "$client" ]; then
  g++ -O2 -pthread -o "$client" "$source"
fi
exec /usr/bin/python3 "$root/demo/services/bench_services.py" --client "$client" "$@"
