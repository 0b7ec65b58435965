#!/usr/bin/env bash
# run-case.sh RIVELO RIVELO_TOOL CASE.sh: runs one command-line test case in a
# fresh folder, which is removed afterwards.
set -euo pipefail
case_file=$(cd "$(dirname "$3")" && pwd)/$(basename "$3")
CLI_DIR=$(cd "$(dirname "$0")" && pwd)
export CLI_DIR
RIVELO=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
RIVELO_TOOL=$(cd "$(dirname "$2")" && pwd)/$(basename "$2")
export RIVELO RIVELO_TOOL
WORK=$(mktemp -d)
export WORK
trap 'rm -rf "$WORK"' EXIT
cd "$WORK"
bash -c 'source "$CLI_DIR/lib.sh"; source "$1"' _ "$case_file"
