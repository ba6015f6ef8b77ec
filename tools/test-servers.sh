#!/usr/bin/env bash
# Starts and stops the database servers the tests need, on loopback, with data folders of their own.
# "start" prints export lines for the servers' connection settings.
set -euo pipefail
case "${1:-}" in
  start) ;;
  stop) ;;
  *) echo "usage: $0 start|stop" >&2; exit 2 ;;
esac
