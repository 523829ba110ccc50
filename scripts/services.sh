#!/usr/bin/env bash
# The demo deployment's operator services (demo/services/services.py) on
# loopback: statistics, page check, install-source endpoint, news and package
# files, and the dump FTP server.
#   scripts/services.sh start [services.py options]   ports go to build/services/ports.txt;
#                                                     --store postgresql: a private PostgreSQL
#                                                     cluster in build/services/postgres
#   scripts/services.sh stop                          (stops that cluster too)
#   scripts/services.sh funnel [--since T] [--until T] [--version V] [--html FILE]
#                                                     players per day and stage, then the
#                                                     window's funnel with drop-off
#   scripts/services.sh reports                       stored reports as JSON lines
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
action=${1:?usage: services.sh start|stop|funnel|reports [options]}
shift
exec /usr/bin/python3 "$root/demo/services/services.py" "$action" --dir "$root/build/services" "$@"
